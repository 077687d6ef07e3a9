#!/usr/bin/env python3
"""Prints the module include graph of app/, screen/, platform/ and main.cpp (a
module is its .h and .cpp together) and any cycle in it; exits 1 on a cycle."""
import glob, os, re, sys

os.chdir(os.path.join(os.path.dirname(__file__), '..'))
files = [f for d in ('app', 'screen', 'platform', 'platform/terminal')
         for f in glob.glob(d + '/*.cpp') + glob.glob(d + '/*.h')] + ['main.cpp']
edges = {}
for f in files:
    module = os.path.splitext(f)[0]
    for line in open(f):
        m = re.match(r'#include "([^"]+)"', line)
        if m and os.path.splitext(m.group(1))[0] != module:
            edges.setdefault(module, set()).add(os.path.splitext(m.group(1))[0])
state, cycles = {}, []
def visit(u, path):
    state[u] = 1
    path.append(u)
    for v in sorted(edges.get(u, ())):
        if state.get(v) == 1:
            cycles.append(path[path.index(v):] + [v])
        elif v not in state:
            visit(v, path)
    path.pop()
    state[u] = 2
for u in sorted(edges):
    if u not in state:
        visit(u, [])
for u in sorted(edges):
    print(u, '->', ' '.join(sorted(edges[u])))
for c in cycles:
    print('cycle:', ' -> '.join(c))
print('cycles:', len(cycles))
sys.exit(1 if cycles else 0)

// The help page, slid in over the list.
#pragma once

void ShowHelpScreen();

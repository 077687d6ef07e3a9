// The help page, slid in over the list.
#pragma once

// Slides the page in from a saved screen, waits for Esc, F10 or the left button,
// and slides the screen as it was back in.
void ShowHelpScreen();

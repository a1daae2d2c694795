#pragma once

// Start-up milestones for the start-up benchmark. With FIXWRIGHT_STARTUP_MARKS set in the
// environment, each milestone is written to standard output as one line the moment it is reached:
//   "shown"  the main window's first frame is out;
//   "ready"  every page has finished its start-up initialisation (after the pages are loaded).
// Without the variable every call returns after one cached load.
namespace startupmarks {

bool enabled();

// The main window's first frame (GUI thread).
void windowShown();

// A page's background initialisation starts / is over. Any thread; every begin() is matched by
// one end().
void initBegun();
void initOver();

// Every plug-in is loaded and its pages are created (GUI thread, once).
void pagesLoaded();

} // namespace startupmarks

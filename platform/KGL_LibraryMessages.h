#pragma once
// kaplo's stderr carries kaplo's own lines only: the system libraries that print their
// own diagnostics are asked, where they offer a way, to keep them. Their failures still
// reach the user through kaplo's own line (for example the one saying no sound device opened).

// Call once at start-up, before any audio device is opened. Harmless when a library is absent.
void QuietLibraryMessages();

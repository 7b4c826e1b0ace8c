// app/DocumentHooks.h: the shell's view of the open document, answered by the
// engine: whether clips, a stack and calibration frames exist, and how
// closing the document releases them; the stack commands' operations.
#pragma once

// Installs the document queries and actions into the shell hooks and the
// stack operations into the command table. Main thread, at start-up.
void InstallDocumentHooks();

// At quit, after the clips: frees every other image the program keeps for the
// whole session (the stack and its planes, the dark and flat frames, the
// hot-pixel mask, the frames a resample put aside, the scratch images), the
// windows left alone. None is left to the destruction of static objects,
// whose order across files nothing controls. Main thread, no job running.
void ReleaseSessionImages();

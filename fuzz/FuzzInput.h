// fuzz/FuzzInput.h: what every fuzz target shares: the input written to a
// file of its own (the readers take paths), what the target made of it (for
// the replay's line), and a headless Qt application for the targets whose
// readers need one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// This process's scratch folder, made on first use and removed at exit.
const std::filesystem::path& ScratchFolder();

// The name of the file a replay reads (set by the replay program), under
// which the input is written: the routes that choose a decoder by a name's
// extension see the file's own. Empty under libFuzzer, whose inputs have none.
void SetInputName(const std::string& name);

// Writes size bytes inside the scratch folder under the input's own name, or
// `name` when it has none, and returns its path. Aborts when the file cannot
// be written: a target that cannot hand over its input must not pass.
std::filesystem::path WriteInputFile(const uint8_t* data, std::size_t size, const char* name);

// What the target made of the input, as the replay prints it: "status=<the
// reader's status name>", then other fields (`size=<W>x<H>`, ...).
void ReportResult(const std::string& fields);
const std::string& ReportedResult();
// " size=<W>x<H>" (its space first) of a picture of width × height.
std::string SizeField(int width, int height);

// Makes the one QApplication of the process on the offscreen platform, with
// the program's windows registered and preferences in the scratch folder.
// Alerts go to the silent default interaction, which answers Cancel without
// showing anything. Safe to call more than once.
void StartHeadlessQt();

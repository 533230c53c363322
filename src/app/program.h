#pragma once

// The program without its launcher. The launcher makes the application object and shows the
// splash, then loads the program's module and calls its entry point: the splash goes on screen
// before the dynamic loader has read the libraries only the program needs (PDF, TLS, keychain).
#define QUILLORA_PROGRAM_ENTRY "quilloraRun"

// Runs the program in the running QApplication until it quits; returns the exit code.
extern "C" int quilloraRun();

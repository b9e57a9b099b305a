#pragma once
// The studio's commands: one table, one row per operation (name, arguments, default
// keys, one line of help, the reader of its words and its handler). A control line runs
// a row by its name; a key runs the row it is bound to with the words of its binding, so
// every operation is reachable from both, and `help` and F1 list the table. Adding a
// command is one row in KGL_StudioCommands.cpp and its handler.
#include "studio/KGL_ControlCommand.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

class Studio;
struct InputState;

struct KeyBinding {
    int key = 0;                  // the product key code (platform/KGL_Input.h); 0 ends the list
    const char* words = "";       // what follows the command's name when the key runs it
    int modifiers = 0;            // kModifierCtrl | kModifierShift held with the key
};

struct CommandRow {
    const char* name;
    const char* arguments;        // as help shows them; "" for none
    std::array<KeyBinding, 12> keys;
    const char* help;             // one line
    bool needsStudio;             // refused in a plain run with a control channel
    // Reads the words after the name (rest: the whole line after it); "" or why they were refused.
    std::string (*read)(ControlCommand& command, std::string_view rest);
    // Runs the command; the answer line ("ok ..." or "error ...").
    std::string (*run)(Studio& studio, const ControlCommand& command);
};

// Every row, in the order help lists them.
const std::vector<CommandRow>& StudioCommands();
// The row of a command name, nullptr when there is none.
const CommandRow* FindCommand(std::string_view name);

// Reads one line (without its newline) into its row and the row's arguments; a blank line
// has no row and no error.
ControlCommand ParseControlLine(std::string_view line);
// Runs a command read from a line; the answer line.
std::string RunCommand(Studio& studio, const ControlCommand& command);
// Reads and runs one line; the answer line.
std::string RunCommandLine(Studio& studio, std::string_view line);
// Runs the commands of the keys pressed since the last look (the studio's bindings; in a
// plain run only Escape, which quits). An error answer goes to the studio's messages.
void RunKeyBindings(Studio& studio, InputState& input, bool studioKeys);
// The table as help shows it: "name ARGUMENTS  [keys]  help", one line a row.
std::vector<std::string> HelpLines();

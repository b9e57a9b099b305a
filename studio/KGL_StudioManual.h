#pragma once
// kaplo's man page sections made from the studio's command table: the keys, each with the
// command it runs, and the control commands with their arguments and help. The page holds them
// as made blocks (authoring/KGL_ManText.h), so they say what the table says.
#include <string>

// Roff of every key binding, row by row: the keys and the command line each one runs, then the row's help.
std::string StudioKeysRoff();
// Roff of every command: its name and arguments, then its help and its keys.
std::string ControlCommandsRoff();

// The page with every made block it holds written from the tables (the studio's keys and
// commands, the event table); how many blocks it held.
int WriteMadeBlocks(std::string& page);

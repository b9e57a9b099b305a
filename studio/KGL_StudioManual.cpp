/*
 * Walks the command table to make roff entries for keys and commands, then puts them, with the
 * event listing, into the named blocks of a manual page. Nothing is kept between calls, so the
 * output follows the table's order.
 */
#include "studio/KGL_StudioManual.h"

#include "authoring/KGL_EventListing.h"
#include "authoring/KGL_ManText.h"
#include "platform/KGL_Input.h"
#include "studio/KGL_StudioCommands.h"

namespace {
// "Ctrl+Left (mark step -1)" for each binding of a row, joined by ", ".
std::string BindingsText(const CommandRow& row)
{
    std::string text;
    for (const KeyBinding& binding : row.keys) {
        // Unused places in the fixed array have key 0; a row that fills all twelve simply runs to
        // the end.
        if (binding.key == 0)
            break;
        text += (text.empty() ? "" : ", ") + ChordName(binding.key, binding.modifiers) + " (" + row.name +
                (*binding.words ? " " : "") + binding.words + ")";
    }
    return text;
}
} // namespace

std::string StudioKeysRoff()
{
    std::string roff;
    for (const CommandRow& row : StudioCommands()) {
        const std::string keys = BindingsText(row);
        // A command without keys gets no entry here; ControlCommandsRoff still lists it.
        if (keys.empty())
            continue;
        roff += ".TP\n.B " + RoffQuoted(keys) + "\n" + RoffLine(std::string(row.name) + ": " + row.help) + ".\n";
    }
    return roff;
}

std::string ControlCommandsRoff()
{
    std::string roff;
    for (const CommandRow& row : StudioCommands()) {
        roff += ".TP\n.B " + RoffQuoted(std::string(row.name) + (*row.arguments ? " " : "") + row.arguments) + "\n";
        std::string help = std::string(row.help) + ".";
        if (row.needsStudio)
            help += " Needs --studio.";
        roff += RoffLine(help) + "\n";
    }
    return roff;
}

// Each name must match the one in the page. The result runs from 0 to 3, one for each replacement
// that reports success.
int WriteMadeBlocks(std::string& page)
{
    int blocks = 0;
    blocks += ReplaceMadeBlock(page, "studio's key bindings", StudioKeysRoff()) ? 1 : 0;
    blocks += ReplaceMadeBlock(page, "studio's command table", ControlCommandsRoff()) ? 1 : 0;
    blocks += ReplaceMadeBlock(page, "event table", EventListingRoff()) ? 1 : 0;
    return blocks;
}

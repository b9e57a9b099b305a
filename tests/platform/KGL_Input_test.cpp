/*
 * Feeds hand-built SDL events to ApplyInputEvent and checks what they leave in an InputState; only
 * the last test opens a display. Keys are first turned into integer codes that index the state's
 * tables, with 0 for a key that has none. A press shows in several places: keyDown holds whether
 * the key is down now, keyPresses and chordPresses count, and TakeKeyPress hands a press out once.
 * Window and quit events set flags instead. State carries over from one event to the next, so the
 * order of calls within a test matters.
 */
#include "platform/KGL_Input.h"
#include "tests/support/KGL_TestProcess.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// Gives only the keycode. With the scancode left at SDL_SCANCODE_UNKNOWN, the code is found by
// keycode; tests that need a place, modifiers or auto-repeat set them on the result.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode key)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

// SDL has one event type for all window changes, so the kind of change goes into window.event.
SDL_Event WindowEvent(Uint8 what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
} // namespace

TEST(Input, ProductKeyCodes)
{
    struct Case {
        SDL_Keycode key;
        int code;
    };
    // Letters take the upper-case code although SDL's keycode is lower case: SDLK_a is 97, the
    // result 65. Both Enter keys share 13, but keypad digits differ from the number row: 96
    // against 48 for zero.
    const Case cases[] = {
        {SDLK_ESCAPE, 27}, {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_SPACE, 32}, {SDLK_a, 'A'},
        {SDLK_z, 'Z'},     {SDLK_0, '0'},     {SDLK_9, '9'},       {SDLK_F1, 112},   {SDLK_F12, 123},
        {SDLK_LEFT, 37},   {SDLK_DOWN, 40},   {SDLK_LSHIFT, 16},   {SDLK_KP_0, 96},  {SDLK_KP_9, 105},
        {SDLK_LEFTBRACKET, 219}, {SDLK_RIGHTBRACKET, 221}, {SDLK_MINUS, 189}, {SDLK_EQUALS, 187},
        {SDLK_PERIOD, 190}, {SDLK_KP_MINUS, 109}, {SDLK_KP_PLUS, 107},
        {SDLK_F13, 0},     {SDLK_UNKNOWN, 0}, {SDLK_AUDIOPLAY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductKeyCode(c.key), c.code) << SDL_GetKeyName(c.key);
}

TEST(Input, KeysHaveTheNamesPeopleKnowThemBy)
{
    // Punctuation has its US name here. A code without a name still gets a readable text made from
    // its number, as 250 does.
    const std::pair<int, const char*> names[] = {{27, "Escape"}, {32, "Space"}, {33, "PageUp"}, {37, "Left"},
                                                 {112, "F1"},    {123, "F12"},  {219, "["},      {189, "-"},
                                                 {'A', "A"},     {'7', "7"},    {250, "key 250"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(KeyName(code), name) << code;
}

TEST(Input, KeysGoDownAndUpInTheTable)
{
    InputState state;
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 1);
    // Pressed while Escape is still down, so that releasing Escape can be seen to leave the other
    // key's entry alone.
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_a));
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 0);
    EXPECT_EQ(state.keyDown['A'], 1);
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_F13));  // no product code: nothing changes
    int down = 0;
    for (uint8_t k : state.keyDown)
        down += k;
    EXPECT_EQ(down, 1);
    // F13 maps to 0, which is also a valid index, so without a check for "no code" its press would
    // land in this entry.
    EXPECT_EQ(state.keyDown[0], 0);
}

TEST(Input, PressesAreCountedEvenWhenTheKeyIsUpAgain)
{
    InputState state;
    SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_RIGHT);
    ApplyInputEvent(state, down);
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_RIGHT));
    ApplyInputEvent(state, down);
    down.key.repeat = 1;  // held: the auto-repeat is no press
    ApplyInputEvent(state, down);
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_RIGHT));
    EXPECT_EQ(state.keyDown[39], 0);
    // Down, up, down, repeat, up: the two real presses count, the repeat adds nothing, and the
    // releases take nothing away.
    EXPECT_EQ(state.keyPresses[39], 2);
}

TEST(Input, MinimisingStopsTheEngineAndOnlyThat)
{
    struct Case {
        Uint8 event;
        uint8_t activeAfter;
        uint8_t closeAfter;
    };
    // The rows build on each other through one state. Minimising comes again before FOCUS_GAINED
    // so that this row has something to undo, FOCUS_LOST must leave the 1 it finds, and CLOSE
    // stands last because closeAsked stays set.
    const Case cases[] = {
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0},    {SDL_WINDOWEVENT_RESTORED, 1, 0},
        {SDL_WINDOWEVENT_HIDDEN, 0, 0},       {SDL_WINDOWEVENT_SHOWN, 1, 0},
        {SDL_WINDOWEVENT_MINIMIZED, 0, 0},    {SDL_WINDOWEVENT_FOCUS_GAINED, 1, 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, 1, 0},   {SDL_WINDOWEVENT_MOVED, 1, 0},
        {SDL_WINDOWEVENT_CLOSE, 1, 1},
    };
    InputState state;
    for (const Case& c : cases) {
        ApplyInputEvent(state, WindowEvent(c.event));
        // A Uint8 would be printed as a character; the cast shows the event's number.
        EXPECT_EQ(state.windowActive, c.activeAfter) << int(c.event);
        EXPECT_EQ(state.closeAsked, c.closeAfter) << int(c.event);
        EXPECT_EQ(state.closeRequested, 0) << int(c.event);  // a close is asked for, not forced
    }
}

TEST(Input, QuitAsksForTheCloseAsTheWindowsCloseDoes)
{
    InputState state;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ApplyInputEvent(state, quit);
    // A run may answer closeAsked itself, while closeRequested ends the main loop in every case,
    // so a quit must set only the first.
    EXPECT_EQ(state.closeAsked, 1);
    EXPECT_EQ(state.closeRequested, 0);
}

TEST(Input, APressCountsOnceUntilTakenEvenWhenReleasedBeforeTheLook)
{
    InputState state;
    ApplyInputEvent(state, KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE));
    ApplyInputEvent(state, KeyEvent(SDL_KEYUP, SDLK_ESCAPE));
    EXPECT_EQ(state.keyDown[kKeyEscape], 0);  // the table keeps its held-down meaning
    // The press is kept apart from keyDown, so a tap that began and ended between two looks is
    // still found.
    EXPECT_TRUE(TakeKeyPress(state, kKeyEscape));
    EXPECT_FALSE(TakeKeyPress(state, kKeyEscape));  // seen once
    SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDLK_SPACE);
    repeat.key.repeat = 1;  // a held key's repeats are no new press
    ApplyInputEvent(state, repeat);
    EXPECT_FALSE(TakeKeyPress(state, ' '));
    // Codes outside the usable range give false instead of reaching into the tables: 0 means no
    // code, and 256 does not fit in a byte.
    EXPECT_FALSE(TakeKeyPress(state, 0));
    EXPECT_FALSE(TakeKeyPress(state, 256));
}

TEST(Input, ExposedAndResizedWindowsAskForTheirPictureAgain)
{
    for (Uint8 what : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SIZE_CHANGED}) {
        // Fresh for each event, since a flag left by the first would hide a failure of the second.
        InputState state;
        ApplyInputEvent(state, WindowEvent(what));
        EXPECT_EQ(state.repaint, 1) << int(what);
    }
    InputState moved;
    ApplyInputEvent(moved, WindowEvent(SDL_WINDOWEVENT_MOVED));
    EXPECT_EQ(moved.repaint, 0);
}

TEST(Input, PressesAreCountedByTheModifiersHeldWithThem)
{
    InputState state;
    struct Chord {
        uint16_t held;
        int modifiers;
    };
    // The held keys become an index of modifier bits, left and right alike. Ctrl with Shift has an
    // entry of its own and does not count under either one alone.
    for (const Chord& chord : {Chord{KMOD_NONE, 0}, Chord{KMOD_LCTRL, kModifierCtrl}, Chord{KMOD_RSHIFT, kModifierShift},
                               Chord{KMOD_LCTRL | KMOD_LSHIFT, kModifierCtrl | kModifierShift},
                               Chord{KMOD_NUM, 0}}) {  // a lock key is no modifier
        SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_z);
        down.key.keysym.mod = chord.held;
        ApplyInputEvent(state, down);
        down.key.repeat = 1;  // auto-repeats are no presses
        ApplyInputEvent(state, down);
    }
    // KMOD_NONE and KMOD_NUM both fall on index 0, hence 2; with one for each of the three other
    // chords, the key's total is 5.
    EXPECT_EQ(state.chordPresses[0]['Z'], 2);
    EXPECT_EQ(state.chordPresses[kModifierCtrl]['Z'], 1);
    EXPECT_EQ(state.chordPresses[kModifierShift]['Z'], 1);
    EXPECT_EQ(state.chordPresses[kModifierCtrl | kModifierShift]['Z'], 1);
    EXPECT_EQ(state.keyPresses['Z'], 5);  // every press of the key, whatever was held
    EXPECT_EQ(ChordName('Z', kModifierCtrl | kModifierShift), "Ctrl+Shift+Z");
    EXPECT_EQ(ChordName(kKeyF1, 0), "F1");
}

// The letters, digits and punctuation are taken by their place (the US keyboard's key there),
// whatever symbol the layout gives them; the other keys by their keycode.
TEST(Input, TheLayoutsKeysAreTakenByTheirPlace)
{
    struct Case {
        const char* what;
        SDL_Scancode place;
        SDL_Keycode symbol;  // what the layout gives there
        int code;
    };
    // The symbols are Unicode values, as SDL's keycodes for printable keys are. On the German Z
    // row the keycode alone would give 'Z', but the place gives 'Y'. Without a place the keycode
    // decides, as in the last row.
    const Case cases[] = {
        {"German Ü where [ is", SDL_SCANCODE_LEFTBRACKET, 0xFC, 219},
        {"German + where ] is", SDL_SCANCODE_RIGHTBRACKET, '+', 221},
        {"German ß where - is", SDL_SCANCODE_MINUS, 0xDF, 189},
        {"German 8 (AltGr: [) stays 8", SDL_SCANCODE_8, '8', '8'},
        {"German Z where Y is", SDL_SCANCODE_Y, 'z', 'Y'},
        {"French A where Q is", SDL_SCANCODE_Q, 'a', 'Q'},
        {"French dead ^ where [ is", SDL_SCANCODE_LEFTBRACKET, SDLK_UNKNOWN, 219},
        {"French : where . is", SDL_SCANCODE_PERIOD, ':', 190},
        {"French à where 0 is", SDL_SCANCODE_0, 0xE0, '0'},
        {"F5 by its keycode", SDL_SCANCODE_F5, SDLK_F5, 116},
        {"the keypad's minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 109},
        {"no place: the keycode", SDL_SCANCODE_UNKNOWN, SDLK_LEFTBRACKET, 219},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProductKeyCodeAt(c.place, c.symbol), c.code) << c.what;
        // The same case again as a whole event, which shows that ApplyInputEvent passes the
        // scancode on; the dead key, with no symbol at all, still registers as 219.
        SDL_Event e = KeyEvent(SDL_KEYDOWN, c.symbol);
        e.key.keysym.scancode = c.place;
        InputState state;
        ApplyInputEvent(state, e);
        EXPECT_TRUE(TakeKeyPress(state, c.code)) << c.what;
    }
}

// Once a display is open, a key with a place is named as the user's layout names the key there
// (SDL's name: a letter beyond ASCII in lower case, the number row by its digits; a dead key
// keeps its US name); the others keep theirs.
TEST(Input, KeyNamesFollowTheLayoutOfTheDisplay)
{
    const std::string display = SharedXvfbDisplay();
    ASSERT_FALSE(display.empty()) << "Xvfb could not start";
    struct Layout {
        const char* name;
        std::vector<std::pair<int, const char*>> names;
    };
    // Code 'Q' is named "A" in French because that layout has A at the US Q's place. Arrows and
    // function keys keep their names in each layout.
    const Layout layouts[] = {
        {"de", {{219, "ü"}, {221, "+"}, {189, "ß"}, {'Y', "Z"}, {'0', "0"}, {37, "Left"}, {116, "F5"}}},
        {"fr", {{221, "$"}, {'Q', "A"}, {190, ":"}, {219, "["}, {'0', "0"}, {37, "Left"}}},
        {"us", {{219, "["}, {221, "]"}, {'Q', "Q"}, {190, "."}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // The layout is set before video starts because SDL reads the keymap as it opens the
        // display. Closing video at the end of each round makes the next one read the new layout.
        ASSERT_EQ(RunProcess({"setxkbmap", "-display", display, layout.name}, 30000).status, 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // These checks use EXPECT because a failed ASSERT would return before the quit below and
        // leave video running.
        for (const auto& [code, name] : layout.names)
            EXPECT_EQ(KeyName(code), name) << code;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

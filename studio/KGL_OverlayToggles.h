#pragma once
// What the studio's overlay shows (itself, the help, the message history, the marks panel) and
// what drawing it costs; showing one of its parts shows the overlay.
#include <cstddef>
#include <deque>

class OverlayToggles {
public:
    explicit OverlayToggles(bool shown) : overlay(shown) {}

    bool Overlay() const { return overlay; }
    void ShowOverlay(bool on) { overlay = on; }
    bool Help() const { return help; }
    void ShowHelp(bool on) { help = ShownWith(on); }
    bool History() const { return history; }
    void ShowHistory(bool on) { history = ShownWith(on); }
    bool Panel() const { return panel; }
    void ShowPanel(bool on) { panel = ShownWith(on); }

    // What one present of the overlay cost: its view built, drawn and the GL finished.
    void NoteDraw(double milliseconds);
    // The mean of the last draws noted (26 of them at most); 0 before any.
    double DrawMilliseconds() const;

private:
    bool ShownWith(bool on)
    {
        if (on)
            overlay = true;
        return on;
    }

    bool overlay;
    bool help = false;
    bool history = false;
    bool panel = false;
    std::deque<double> recentDraws;  // milliseconds
};

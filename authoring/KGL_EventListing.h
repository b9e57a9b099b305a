#pragma once
// The event table as its readers see it: `kaplo-timeline events` prints it and kaplo-timeline's
// man page shows it, both made from the table and the envelopes, so neither can drift from them.
#include <string>
#include <vector>

// One line an event, in the table's order: "white-flash  20  flash  plane 0: peak 9 steps after
// it fires, done after 27"; an event acting on its own step says so.
std::vector<std::string> EventListing();
// The same as man page lines (roff): a tagged paragraph an event.
std::string EventListingRoff();

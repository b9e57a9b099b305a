#include "studio/KGL_OverlayToggles.h"

#include <numeric>

namespace {
constexpr size_t kDrawWindow = 26;  // the overlay's cost is the mean of this many draws
} // namespace

void OverlayToggles::NoteDraw(double milliseconds)
{
    recentDraws.push_back(milliseconds);
    while (recentDraws.size() > kDrawWindow)
        recentDraws.pop_front();
}

double OverlayToggles::DrawMilliseconds() const
{
    if (recentDraws.empty())
        return 0.0;
    return std::accumulate(recentDraws.begin(), recentDraws.end(), 0.0) / static_cast<double>(recentDraws.size());
}

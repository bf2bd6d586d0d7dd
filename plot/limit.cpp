// plot/limit.cpp: the iteration limit a finished picture asks for: higher
// where points at the limit border escaped points that came near it, lower
// where every escaped point came out far below it.
#include <algorithm>
#include <cmath>

#include "plot/plot.h"
#include "util/util.h"

constexpr int    LIMIT_EDGE_MIN = 16;       // fewer limit points beside escaped ones say nothing
constexpr double LIMIT_NEAR = 0.5;          // an escaped count above this share of the limit came near it
constexpr double LIMIT_NEAR_SHARE = 0.25;   // that many such neighbours among those edges: too low
constexpr int    LIMIT_RAISE = 4;
constexpr double LIMIT_FAR = 1.0 / 8.0;     // every count below this share of the limit: too high
constexpr int    LIMIT_LOWER_TO = 4;        // then the limit becomes this many times the highest count
constexpr int    LIMIT_LEAST = 256;
constexpr long long LIMIT_MOST = 2147483647LL;

int plot_limit_wanted() {
    const int w = plot_grid.w, h = plot_grid.h, maxit = view_params.maxit;
    if (!plot_grid.cells || !plot_grid.counts || w < 2 || h < 2) return 0;
    long long edges = 0, near = 0;
    double highest = -1.0;
    auto count = [&](int x, int y) { return plot_grid.counts[size_t(x) * size_t(h) + size_t(y)]; };
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            const int c = plot_grid.cells[x][y];
            if (c >= 0) {
                const float nu = count(x, y);
                if (std::isfinite(nu)) highest = dmax(highest, nu);
                continue;
            }
            if (c != CODE_LIMIT) continue;
            // A point at the limit beside escaped ones: did one of them come near it?
            bool beside = false, came_near = false;
            const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
            for (int k = 0; k < 4; k++) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || plot_grid.cells[nx][ny] < 0) continue;
                beside = true;
                came_near = came_near || count(nx, ny) > LIMIT_NEAR * maxit;
            }
            edges += beside;
            near += came_near;
        }
    if (edges >= LIMIT_EDGE_MIN && double(near) >= LIMIT_NEAR_SHARE * double(edges))
        return int(std::min<long long>(LIMIT_MOST, (long long)maxit * LIMIT_RAISE));
    if (highest >= 0.0 && highest < LIMIT_FAR * maxit) {
        const long long to = std::max<long long>(LIMIT_LEAST, (long long)std::ceil(highest) * LIMIT_LOWER_TO);
        return to < maxit ? int(to) : 0;
    }
    return 0;
}

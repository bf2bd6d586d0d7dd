// tools/plan.h: a plan folder, DIR/plan.txt: the frames of a zoom video or
// the tiles of a poster, each one line of the renderer's own options, and
// where each one's picture goes (DIR/frames/000012.png, DIR/tiles/000003.png).
// Written once by vremble-video; read by it and by vremble-render --plan.
#pragma once
#include <string>
#include <vector>

constexpr int PLAN_VERSION = 1;
// Slurm refuses job arrays of more than 1,001 tasks unless told otherwise.
constexpr int PLAN_TASKS_MAX = 1000;
constexpr int PLAN_PICTURES_MAX = 10000000;
// A frame is one render (at most 8192 on a side); a poster is tiles of
// at most that, up to this on a side.
constexpr int PLAN_POSTER_SIDE_MAX = 1 << 20;

struct Plan {
    std::string dir;                            // the folder, as given
    bool        poster = false;
    std::string renderer;                       // the vremble-render every task runs
    int         w = 0, h = 0;                   // a frame's size, or the whole poster's
    int         tile_w = 0, tile_h = 0;         // a poster's tiles (its last column and row may be narrower)
    std::string fps;                            // a video's frame rate, as given
    int         per_task = 1;                   // pictures each task of the job array renders
    std::vector<std::string> lines;             // per picture: the renderer's options, one space apart
};

// Reads DIR/plan.txt: false with one line saying what is wrong (no folder,
// no plan, a plan cut short, changed since it was written, or another
// version's). Every field is checked; the renderer checks the options.
bool plan_read(const std::string& dir, Plan* plan, std::string* error);
// plan.txt's text for a plan, its checksum last.
std::string plan_text(const Plan& plan);

int  plan_count(const Plan& plan);                       // pictures: frames or tiles
int  plan_tasks(const Plan& plan);                       // tasks of the job array
int  plan_columns(const Plan& plan);                     // a poster's tiles across; 1 for a video
int  plan_rows(const Plan& plan);
std::string plan_folder(const Plan& plan);               // DIR/frames or DIR/tiles
std::string plan_picture_path(const Plan& plan, int index);
// Picture index's place in the poster (0, 0 for a frame) and its size.
void plan_picture_rect(const Plan& plan, int index, int* x, int* y, int* w, int* h);
std::string plan_orbit_path(const Plan& plan);           // the shared reference orbit of a poster

// The options of a line, split at its spaces.
std::vector<std::string> plan_tokens(const std::string& line);
// Whether a token can stand in a line: not empty, printable, no spaces.
bool plan_token_ok(const std::string& token);

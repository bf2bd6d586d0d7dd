// tools/render_plan.h: what vremble-render does with a plan folder: the
// options of one of its lines, where that picture goes, whether it is done
// already, and the reference orbit a poster's tiles share.
#pragma once
#include <string>
#include <vector>

#include "tools/plan.h"

enum PlanMode {
    PLAN_NONE,       // no --plan: the command line is the options
    PLAN_PICTURE,    // --plan DIR --index K [-o PATH]: render picture K
    PLAN_CHECK,      // --plan DIR --check: every line must be the renderer's options
    PLAN_ORBIT,      // --plan DIR --orbit: compute the poster's reference orbit and write it
};

struct PlanTask {
    PlanMode    mode = PLAN_NONE;
    Plan        plan;
    int         index = 0;
    std::string output;                         // picture index's file, or the -o given
};

// Looks for --plan among the arguments and reads the plan. Exits with status
// 2 and one line for a bad combination of arguments or a bad plan.
PlanTask render_plan_task(int argc, char** argv);
// The arguments line `index` stands for: the program's name, the line's
// options, then -o and the picture's file. Exits with status 2 and one line
// when the line chooses an option that is the plan's (-o, --plan).
std::vector<std::string> render_plan_args(const PlanTask& task, int index, const char* program);

// The deep view's reference orbits (its own, and the one from 0 when that
// is another) written to path whole, or read into the deep view so that the
// next plot of the same location keeps them: false with a one-line reason.
bool render_orbits_save(const std::string& path, std::string* error);
bool render_orbits_load(const std::string& path, std::string* error);

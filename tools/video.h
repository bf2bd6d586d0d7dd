// tools/video.h: what the files of vremble-video share: its commands, each
// taking the arguments after its name, and the helpers they have in common.
#pragma once
#include <string>
#include <vector>

#include "tools/plan.h"

// The commands: each returns the program's exit status (0 done, 1 a
// picture missing or a write or a program that failed, 2 a bad argument).
int video_plan(int argc, char** argv);        // video.cpp
int video_poster(int argc, char** argv);
int video_run(int argc, char** argv);         // video_run.cpp
int video_check(int argc, char** argv);
int video_submit(int argc, char** argv);
int video_encode(int argc, char** argv);
int video_stitch(int argc, char** argv);

// One line on standard error, "vremble-video: ...", and the status to return.
int video_fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads the plan in dir, or says why not (status 2).
bool video_read_plan(const char* dir, Plan* plan);
// The full path of a program found on PATH (or given with a slash); empty when none.
std::string video_find_program(const char* name);
// Runs argv (argv[0] found on PATH or given as a path) and waits: its exit
// status, 127 when it could not be started, 128 + n when killed by signal n.
// With `quiet`, its standard output is dropped and its standard error kept
// there instead of shown.
int video_run_program(const std::vector<std::string>& argv, std::string* quiet = nullptr);
// The pictures of the plan that are not there whole, in order; with why (one
// line each) for those that are there but not whole.
std::vector<int> video_missing(const Plan& plan, std::vector<std::string>* unreadable);
// "3, 7-9, 12": indices as runs.
std::string video_ranges(const std::vector<int>& indices);

// What bench_speed writes into its output's context for the report
// (format_report.py) beside the figures: the names of its files, saves,
// small-file sets and codecs in the order of the report's tables, the goal
// of each file's load, the packages whose versions the report gives and the
// codecs skipped. Lists are written "a, b, c".
#ifndef BENCH_REPORT_CONTEXT_H
#define BENCH_REPORT_CONTEXT_H

#include <vector>

#include "small_files.h"

void NoteReportTables(const std::vector<SmallFileSet> &smallSets);

#endif  // BENCH_REPORT_CONTEXT_H

/*
 * peak_memory REPORT PROGRAM [ARGUMENTS...] - runs the program, writes its
 * peak resident memory in bytes to the file REPORT and exits with its status.
 * A small process of its own starts the program, so that the peak is the
 * program's alone: a child forked from a large process (the test runner)
 * would inherit that process's resident size as its own first peak.
 */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_memory REPORT PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) return 2;
    FILE *report = fopen(argv[1], "w");
    if (report == NULL) return 2;
    fprintf(report, "%ld\n", usage.ru_maxrss * 1024L);
    fclose(report);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

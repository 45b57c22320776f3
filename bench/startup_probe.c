// SPDX-License-Identifier: MIT
// Start-up probe: starts a program on the current X display and reports, as one line
// "<milliseconds> <resident KiB> <CPU milliseconds> <main-thread CPU milliseconds>", the time from the start until its window is mapped and the
// window manager has made it the active window (keyboard focus), and the resident memory of the
// process after it has then idled for a second. Needs a window manager that sets
// _NET_ACTIVE_WINDOW (openbox does).
#define _DEFAULT_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// The first 32-bit value of a window property; 0 when it is missing.
static uint32_t property32(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t *r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 1), NULL);
    uint32_t value = 0;
    if (r && xcb_get_property_value_length(r) >= 4)
        value = *(uint32_t *)xcb_get_property_value(r);
    free(r);
    return value;
}

static long rss_kib(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld", &kib) == 1)
            break;
    fclose(f);
    return kib;
}

// CPU time of the process's main thread so far (from the scheduler's own accounting, in ns): the
// start-up's critical path in CPU terms, which a loaded machine does not stretch as it does the
// wall clock.
static double main_thread_cpu_ms(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    unsigned long long ns = 0;
    const int got = fscanf(f, "%llu", &ns);
    fclose(f);
    return got == 1 ? ns / 1e6 : -1;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: startup_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_atom_t wm_pid = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    const double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int mapped = 0;
    double t1 = -1;
    double cpu_active = -1;
    xcb_generic_event_t *e;
    while (t1 < 0 && (e = xcb_wait_for_event(c))) {
        const int type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY)
            mapped = 1;
        if (type == XCB_PROPERTY_NOTIFY && ((xcb_property_notify_event_t *)e)->atom == active && mapped) {
            const xcb_window_t w = property32(c, root, active, XCB_ATOM_WINDOW);
            // Window ids of clients that have gone are reused: tell ours by its process.
            if (w != 0 && property32(c, w, wm_pid, XCB_ATOM_CARDINAL) == (uint32_t)pid) {
                t1 = now_ms();
                cpu_active = main_thread_cpu_ms(pid);
            }
        }
        free(e);
    }
    sleep(1);
    const long kib = rss_kib(pid);
    kill(pid, SIGTERM);
    // CPU time of the whole run: all threads, the idle second and the exit included.
    struct rusage ru;
    memset(&ru, 0, sizeof ru);
    wait4(pid, NULL, 0, &ru);
    const double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
                       (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    xcb_disconnect(c);
    if (t1 < 0)
        return 1;
    printf("%.1f %ld %.1f %.1f\n", t1 - t0, kib, cpu, cpu_active);
    return 0;
}

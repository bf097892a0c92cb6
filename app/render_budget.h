// How an offline render shares the machine's cores: the software
// rasteriser's threads draw, the video encoder's threads encode, and the
// render thread converts, reads back and hands over beside them. The
// defaults are chosen from measurements (bench_app_render_bench's BM_Budget,
// and renders alternated with --draw-threads), and --draw-threads and
// --encode-threads override them.
#pragma once

namespace vortelle::app {

struct ThreadBudget {
    int draw = 0;    // the rasteriser's threads
    int encode = 0;  // the video encoder's threads
};

// The split for a machine of `cores` cores.
ThreadBudget defaultThreadBudget(unsigned cores);

// Gives devices made from now on `threads` rasteriser threads (Mesa's
// llvmpipe reads LP_NUM_THREADS when its screen is made; drivers that draw on
// a GPU ignore it). A default gives way to an LP_NUM_THREADS the program was
// started with, since whoever set it meant it; a count the user asked for
// does not.
void setDrawThreads(int threads, bool asked);

}  // namespace vortelle::app

// The integer Vorbis decoder's file interface, as the engine links it: every global name of the
// decoder's archive carries the prefix "qp_tremor_" (see cmake/Dependencies.cmake), so that the
// encoder's libvorbis, which exports the same names, can live in the same program. Include this
// header, never the decoder's own, and call the functions by their usual names.
#pragma once

#define ov_clear qp_tremor_ov_clear
#define ov_info qp_tremor_ov_info
#define ov_open qp_tremor_ov_open
#define ov_open_callbacks qp_tremor_ov_open_callbacks
#define ov_pcm_seek qp_tremor_ov_pcm_seek
#define ov_pcm_tell qp_tremor_ov_pcm_tell
#define ov_pcm_total qp_tremor_ov_pcm_total
#define ov_raw_seek qp_tremor_ov_raw_seek
#define ov_raw_total qp_tremor_ov_raw_total
#define ov_read qp_tremor_ov_read
#define ov_time_seek qp_tremor_ov_time_seek
#define ov_time_total qp_tremor_ov_time_total

#include <tremor/ivorbisfile.h>  // IWYU pragma: export


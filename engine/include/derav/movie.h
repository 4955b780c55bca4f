// Movies. A movie file loads with LoadGraph like a picture and becomes a
// movie graph: drawing it shows the movie's current picture. What loads:
// - Ogg Theora (with its Ogg Vorbis sound), from a file, an archive member or
//   a file image in memory, through the engine's own decoder;
// - from a file or an archive member (never a memory image), any other movie
//   FFmpeg decodes (MP4 or MKV with H.264, WebM with VP8 or VP9, AVI, ...),
//   through DirectShow with its sound track.
// A movie graph starts stopped at its first picture, which the first draw
// shows; the calls below start, stop and move it. Movies pause by themselves
// while the main window is inactive and go on when it is active again. Sound
// keeps in step with the picture through seeks, pauses and changes of speed.
// On Direct3D 11 and 9 a movie graph is only drawn from: SetDrawScreen
// refuses it (-1), as each new picture replaces the graph whole.
#pragma once

// How a movie plays: once (stopping at its last picture), or over and over.
enum {
    DX_PLAYTYPE_BACK = 1,
    DX_PLAYTYPE_LOOP = 3,
};

// Starts (or goes on with) the movie with one of the play types above.
// 0, or -1 when the graph shows no movie.
int PlayMovieToGraph(int graph, int playType);
// Stops the movie where it stands; PlayMovieToGraph goes on from there.
int PauseMovieToGraph(int graph);
// Moves the movie to the picture shown at timeMs milliseconds (clamped to the
// movie: at or past its end, the last picture; before its first picture, the
// first), playing or not; the picture is there for the next draw when the
// call returns. A movie's times count from the start of its file (its
// earliest picture or sound, as ffmpeg's -ss counts them), for its pictures
// and its sound alike.
int SeekMovieToGraph(int graph, int timeMs);
// The start of the picture shown, in milliseconds; while a movie whose
// pictures start after its sound stands before its first picture, the time it
// has reached. -1 for no movie.
int TellMovieToGraph(int graph);
// 1 while the movie plays, 0 when it is stopped (never started, paused, or at
// the end of a movie played once); -1 for no movie.
int GetMovieStateToGraph(int graph);
// Playback speed, 1.0 normal; the sound plays as much faster (and higher).
// 0, or -1 for a rate that is not above 0 or no movie. A Theora movie's sound
// keeps to the rate only within its buffer's frequencies (up to 200000 Hz:
// about 4.5 times a sound of 44100 Hz).
int SetPlaySpeedRateMovieToGraph(int graph, double rate);
// For movies opened from now on: a picture whose right half is the alpha of
// its left half (the graph is half as wide), and keeping the alpha of 32-bit
// frames.
int SetMovieOpenSettings(int alphaInRightHalf, int useSourceAlpha);

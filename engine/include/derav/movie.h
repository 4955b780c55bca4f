// Movies. A movie file (Ogg Theora) loads with LoadGraph like a picture and
// becomes a movie graph: drawing it shows the movie's current picture. A movie
// graph starts stopped at its first picture; the calls below start, stop and
// move it. Movies pause by themselves while the main window is inactive and
// go on when it is active again.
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
// movie), playing or not.
int SeekMovieToGraph(int graph, int timeMs);
// The start of the picture shown, in milliseconds; -1 for no movie.
int TellMovieToGraph(int graph);
// 1 while the movie plays, 0 when it is stopped (never started, paused, or at
// the end of a movie played once); -1 for no movie.
int GetMovieStateToGraph(int graph);
// Playback speed, 1.0 normal; -1 for a rate that is not above 0.
int SetPlaySpeedRateMovieToGraph(int graph, double rate);
// For movies opened from now on: a picture whose right half is the alpha of
// its left half (the graph is half as wide), and keeping the alpha of 32-bit
// frames.
int SetMovieOpenSettings(int alphaInRightHalf, int useSourceAlpha);

// Another part of the platform that posts messages of its own may have them
// taken by the threads that look at their queues, instead of by a thread of
// its own (one more wake-up for every message): the socket layer's
// notifications. Take runs before a thread looks at its queue, without
// waiting. Wait runs when a thread waits for its queue to fill: it returns
// once it has posted, once wakeFd is readable (anything else was posted to
// the waiting thread) or after timeoutMs, whichever comes first; returning
// early is harmless. The caller empties wakeFd.
#pragma once

typedef void (*USER_QUEUE_TAKE)(void);
typedef void (*USER_QUEUE_WAIT)(int wakeFd, int timeoutMs);

// Takes effect for the next look; nulls go back to the plain wait.
void User_SetQueueSource(USER_QUEUE_TAKE take, USER_QUEUE_WAIT wait);

/* The C interface through which a Linux host drives the services library from
 * its own loop. The library makes no thread of its own: every message for it is
 * dispatched on the host thread that calls these functions (the thread that
 * creates the library's services). */
#ifndef VESMAR_HOST_LOOP_H
#define VESMAR_HOST_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A descriptor that is readable while messages wait for the calling thread;
 * the host adds it to its poll set and calls VsmDispatchMessages when it fires.
 * Returns -1 when the thread's queue cannot be made. */
int VsmGetMessageDescriptor(void);

/* Dispatches every message waiting for the calling thread without blocking and
 * returns how many posted messages and timers were dispatched (synchronous sends
 * served on the way are not counted), or -1 on failure. */
int VsmDispatchMessages(void);

/* The procedure of a host window: runs on the host thread for each message sent
 * or posted to the window; its result is the sender's. */
typedef intptr_t (*VsmHostWindowProc)(void* context, uint32_t window, uint32_t message,
                                      uintptr_t wParam, intptr_t lParam);

/* Creates a window owned by the calling thread, with a title by which other
 * processes may find it (may be empty or null); returns its handle, 0 on failure.
 * The host gives this handle to the library as its notification window. */
uint32_t VsmCreateNotificationWindow(const char* title, VsmHostWindowProc proc, void* context);

/* Destroys a window made by VsmCreateNotificationWindow; 0 on success. */
int VsmDestroyNotificationWindow(uint32_t window);

/* Installs the host's file chooser, through which the library asks the user
 * for the control application's executable when the preferences name none:
 * proc shows title, writes the chosen path (terminated) into path, which holds
 * capacity bytes, and returns non-zero, or returns 0 when the user cancels. A
 * null proc removes the chooser; without one, launching is cancelled. */
void VsmSetFileChooser(int (*proc)(void* context, const char* title, char* path, uint32_t capacity),
                       void* context);

#ifdef __cplusplus
}
#endif

#endif

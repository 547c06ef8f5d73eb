#!/usr/bin/python3
"""A control application stopped during a media download, dropped by its
library, then continued: it leaves no part of the download behind.

    dropped_download.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them; the library's control-message
time-out is short (LIBRARY_SECONDS). Ann posts a WAVE; bob asks for it while
the media server sends part of it (a mebibyte), then nothing more.
Bob's control application is stopped with SIGSTOP: his host hears the media
download fail and the log-off once the library drops it, while the stopped
program still holds the part it was receiving into. Continued with SIGCONT,
the control application hears it was dropped and ends, and nothing of the
download is left in bob's project folder.

Exits 0 only when every step held, 77 when a prerequisite is missing.
"""

import os
import signal
import sys

from lost_control import (LostControl, add_wave_asset, control_pid, create_session,
                          files_under, join_and_receive, scenario_main, scenario_users,
                          start_project)
from slow_server_and_store import NETWORK_PREFS_KEYS, write_network_prefs
from two_users import BIT_DEPTH, CHANNELS, DemoFailed, check_prerequisites, make_wave

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Dropped'
# The library's wait for its control application.
LIBRARY_SECONDS = 3
WAVE_MEBIBYTES = 4


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    wave = os.path.join(work, 'take.wav')
    frames = ((WAVE_MEBIBYTES << 20) - 44) // (CHANNELS * BIT_DEPTH // 8)
    make_wave(wave, '%ds' % frames)
    stopped = None

    def continue_stopped():
        if stopped:
            os.kill(stopped, signal.SIGCONT)

    with scenario_users(arguments, clock, work, groups) as cast:
        cast.at_end(continue_stopped)
        stand_in = cast.start_stand_in(USERS)
        cast.at_end(lambda: stand_in.command(cmd='media_faults'))
        users = cast.add_users(USERS)
        for user in users:
            # The library's time-out; the control application keeps its own.
            write_network_prefs(user.home, 'cntl_msg_rsp_timeout=%d ' % LIBRARY_SECONDS,
                                NETWORK_PREFS_KEYS[:1])
        driver = cast.log_on(USERS)
        ann, bob = users
        session = create_session(driver, ann, SESSION_NAME)
        lost = LostControl(clock, driver, stand_in, session)
        project = start_project(driver, ann, True)
        asset = add_wave_asset(driver, ann, 'take.wav', wave)
        ann.send('set s post-flags 1')
        words = driver.ask(ann, 'post', 'OnPostComplete', 'ann\'s post')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s post failed: %s' % ' '.join(words))
        clock.say('ann posted take.wav in session %d' % session)

        join_and_receive(driver, bob, session)
        bob_folder, before, since = lost.download_hanging(bob, project, asset)
        stopped = control_pid(bob)
        os.kill(stopped, signal.SIGSTOP)
        clock.say('bob\'s VesmarControl (%d) stopped during the media download' % stopped)
        lost.heard(bob, since, 'OnMediaDownloadFailed', 'media download')
        held = sorted(path for path in files_under(bob_folder) if path not in before)
        clock.say('while it is stopped, bob\'s folder holds %s'
                  % (', '.join('%s (%d bytes)' % (os.path.basename(path), size)
                               for path, size in files_under(bob_folder).items()
                               if path in held) or 'nothing new'))
        os.kill(stopped, signal.SIGCONT)
        continued, stopped = stopped, None
        lost.wait_for(bob, lambda: control_pid(bob) != continued,
                      'end of bob\'s dropped VesmarControl')
        clock.say('continued, bob\'s VesmarControl heard it was dropped and ended')
        left = sorted(path for path in files_under(bob_folder) if path not in before)
        if left:
            raise DemoFailed('the dropped control application left %s' % left)
        clock.say('nothing is left of the media download in bob\'s project folder')


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 120, 'vesmar-dropped-'))

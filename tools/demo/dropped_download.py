#!/usr/bin/python3
"""A control application stopped during a media download, dropped by its
library, then continued: it leaves no part of the download behind.

    dropped_download.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them; the library's control-message
time-out is short (LIBRARY_SECONDS). Ann posts a WAVE; bob asks for it while
the media server sends part of it (HANG_AFTER_BYTES), then nothing more.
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

from lost_control import (LostControl, add_users, control_pid, expect_groups_empty,
                          files_under, scenario_main, start_stand_in, stop_users)
from slow_server_and_store import NETWORK_PREFS_KEYS, write_network_prefs
from two_users import (BIT_DEPTH, CHANNELS, SAMPLE_RATE, DemoFailed, Driver,
                       check_prerequisites, logged_on, make_wave, quoted, show_last_lines)

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Dropped'
# The library's wait for its control application.
LIBRARY_SECONDS = 3
WAVE_MEBIBYTES = 4
# What the media server sends of the file before it hangs.
HANG_AFTER_BYTES = 1 << 20


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    wave = os.path.join(work, 'take.wav')
    frames = ((WAVE_MEBIBYTES << 20) - 44) // (CHANNELS * BIT_DEPTH // 8)
    make_wave(wave, '%ds' % frames)
    stand_in = None
    users = []
    stopped = None
    try:
        stand_in = start_stand_in(work, clock, groups, USERS)
        add_users(arguments, work, groups, stand_in, USERS, users)
        for user in users:
            # The library's time-out; the control application keeps its own.
            write_network_prefs(user.home, 'cntl_msg_rsp_timeout=%d ' % LIBRARY_SECONDS,
                                NETWORK_PREFS_KEYS[:1])
            user.start(arguments.build)
        driver = Driver(clock, users)
        for user, (_, _, number) in zip(users, USERS):
            logged_on(driver, user, number, True)
        ann, bob = users
        words = driver.ask(ann, 'create-session %s %d %d'
                           % (quoted(SESSION_NAME), SAMPLE_RATE, BIT_DEPTH),
                           'OnSessionLoaded ', 'ann\'s new session')
        session = int(words[1])
        lost = LostControl(clock, driver, stand_in, session)
        folder = os.path.join(ann.home, 'Demo')
        os.makedirs(folder)
        ann.send('enable-post-receive')
        project = driver.ask(ann, 'project p', 'project p ')[2]
        ann.send('set p name Demo')
        ann.send('set p folder %s' % quoted(folder))
        asset = driver.ask(ann, 'new asset s p', 'new asset s ')[3]
        ann.send('set s name take.wav')
        ann.send('set s data-kind audio')
        ann.send('set s source %s' % quoted(wave))
        ann.send('set s post-flags 1')
        words = driver.ask(ann, 'post', 'OnPostComplete', 'ann\'s post')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s post failed: %s' % ' '.join(words))
        clock.say('ann posted take.wav in session %d' % session)

        driver.ask(bob, 'load-session %d' % session, 'OnSessionLoaded %d ' % session,
                   'bob\'s join')
        driver.ask(bob, 'enable-post-receive', 'OnCreateProjectComplete',
                   'bob\'s download of the session')
        bob_folder = os.path.join(bob.home, 'Demo')
        os.makedirs(bob_folder)
        driver.ask(bob, 'handle p %s project' % project, 'echo bob-project')
        bob.send('set p folder %s' % quoted(bob_folder))
        driver.ask(bob, 'handle s %s asset' % asset, 'echo bob-asset')
        sent = stand_in.command(cmd='media_report')['sent_bytes']
        stand_in.command(cmd='media_faults', cut_data_after=HANG_AFTER_BYTES,
                         cut_direction='retrieve', hang_at_cut=True)
        before = files_under(bob_folder)
        since = bob.mark()
        bob.send('request-media s')
        lost.wait_for(bob, lambda: stand_in.command(cmd='media_report')['sent_bytes']
                      >= sent + HANG_AFTER_BYTES, 'media download')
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
    except DemoFailed:
        show_last_lines(clock, stand_in, users)
        raise
    finally:
        if stopped:
            os.kill(stopped, signal.SIGCONT)
        if stand_in:
            stand_in.command(cmd='media_faults')
        stop_users(clock, stand_in, users)
    expect_groups_empty(groups)


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 120, 'vesmar-dropped-'))

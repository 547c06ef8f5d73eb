#!/usr/bin/python3
"""A VesmarControl killed at each step of a user's work, and launched again.

    lost_control.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them. The user's control application is
killed with SIGKILL while it compresses, decompresses, posts and downloads
media; each kill is made at a point the driver sees, never after a pause:

- compress and decompress: a WAVE large enough that the codec's target shows
  up in the user's folders before it is done;
- post: the media server takes part of the upload, then stops reading;
- media download: the media server sends part of the file, then nothing more.

After each kill the host must hear the work fail and the log-off; the host's
next `launch` starts a new control application, which logs on; the user joins
the session again, receives again and keeps the unposted project; a killed
rendering's or download's partial files are gone; and the same work then
succeeds.

Exits 0 only when every step held, 77 when a prerequisite is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

from two_users import (BIT_DEPTH, CHANNELS, SAMPLE_RATE, SKIPPED, Clock, DemoFailed,
                       DemoSkipped, Driver, ProcessGroups, StandIn, User,
                       check_prerequisites, logged_on, make_wave, processes_in_group,
                       quoted, show_last_lines, stop_all)

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Lost'
# The codec's rendering class, compressed, and the source class.
STANDARD_CLASS = 2
SOURCE_CLASS = 1
DECOMPRESSED_STATE = 2
# Large enough that rendering takes many of the driver's polls.
WAVE_MEBIBYTES = 48
# What the media server takes or sends of a file before it hangs.
HANG_AFTER_BYTES = 1 << 20
# The host's and control application's own records, which are no work files.
OWN_FILES = ('host.txt', 'control.txt', 'logon')


def control_pid(user):
    """The VesmarControl running in the user's process group, or None."""
    for pid in processes_in_group(user.group):
        try:
            with open('/proc/%d/comm' % pid) as file:
                if file.read().strip() == 'VesmarControl':
                    return pid
        except OSError:
            continue
    return None


def files_under(folder):
    """Every regular file below the folder: path -> size."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            if name in OWN_FILES:
                continue
            path = os.path.join(parent, name)
            try:
                found[path] = os.path.getsize(path)
            except OSError:
                pass
    return found


def run_hosts_until(clock, driver, condition, what):
    """Keeps every host's loop running until the condition holds."""
    while not condition():
        if clock.left() <= 0:
            raise DemoFailed('no %s before the deadline' % what)
        for each in driver.users:
            each.tick()
        time.sleep(0.01)


class LostControl:
    def __init__(self, clock, driver, stand_in, session):
        self.clock = clock
        self.driver = driver
        self.stand_in = stand_in
        self.session = session

    def wait_for(self, user, condition, what):
        run_hosts_until(self.clock, self.driver, condition, what)

    def kill(self, user, what):
        pid = control_pid(user)
        if pid is None:
            raise DemoFailed('%s has no VesmarControl to kill %s' % (user.name, what))
        os.kill(pid, signal.SIGKILL)
        self.clock.say('%s\'s VesmarControl (%d) killed %s' % (user.name, pid, what))
        return pid

    def heard(self, user, since, failure, what):
        """The host heard the work fail and the log-off."""
        line = self.driver.wait(user, failure, 'the failed %s' % what, since,
                                fail_on_throw=False)
        self.driver.wait(user, 'OnLoggedOff', 'the log-off after the killed %s' % what, since,
                         fail_on_throw=False)
        self.clock.say('%s\'s host heard: %s' % (user.name, line))
        return line

    def relaunch(self, user, number, killed):
        """The host launches a new control application, which logs on; the
        user joins the session again and keeps the unposted project."""
        since = user.mark()
        user.send('launch')
        self.wait_for(user, lambda: control_pid(user) not in (None, killed),
                      '%s\'s new VesmarControl' % user.name)
        words = self.driver.wait(user, 'OnLoggedOn', '%s\'s logon' % user.name, since,
                                 fail_on_throw=False).split()
        if int(words[3]) != number:
            raise DemoFailed('%s logged on again as user %s' % (user.name, words[3]))
        self.driver.ask(user, 'load-session %d' % self.session,
                        'OnSessionLoaded %d ' % self.session, '%s\'s return' % user.name)
        # Receiving again keeps the user's unposted changes.
        self.driver.ask(user, 'enable-post-receive', 'done enable-post-receive',
                        '%s\'s receiving after the return' % user.name)
        words = self.driver.ask(user, 'get p name', 'value p name ',
                                '%s\'s project after the return' % user.name)
        deleted = [line for line in user.lines()[since:] if line.startswith('OnDeleteProject')]
        if deleted or words[3] != 'Demo':
            raise DemoFailed('%s\'s project went with the return to the session: %s'
                             % (user.name, deleted or words))
        self.clock.say('%s\'s new VesmarControl logged on, and %s is back in session %d with '
                       'the project' % (user.name, user.name, self.session))

    def partial_files_gone(self, user, partial, what):
        left = [path for path in partial if os.path.exists(path)]
        if left:
            raise DemoFailed('the killed %s left %s' % (what, left))
        self.clock.say('nothing is left of the killed %s: %s gone'
                       % (what, ', '.join(os.path.basename(path) for path in partial)))

    def render_killed(self, user, number, command, failure, what):
        """Kills the control application once the rendering's target shows
        up; the files it had made must be gone after the relaunch."""
        before = files_under(user.home)
        since = user.mark()
        self.driver.ask(user, command, command.split()[0] + ' ', what)
        started = {}

        def target_shows():
            for line in user.lines()[since:]:
                if line.startswith('OnMedia'):
                    raise DemoFailed('the %s ended before it could be caught: %s '
                                     '(a larger WAVE would do)' % (what, line))
            started.update({path: size for path, size in files_under(user.home).items()
                            if path not in before})
            return bool(started)

        self.wait_for(user, target_shows, 'target of the %s' % what)
        killed = self.kill(user, 'during the %s' % what)
        self.heard(user, since, failure, what)
        self.relaunch(user, number, killed)
        self.partial_files_gone(user, list(started), what)

    def render(self, user, command, success, what):
        """The same rendering, asked of the new control application."""
        since = user.mark()
        self.driver.ask(user, command, command.split()[0] + ' ', what)
        # The callback's name without its outcome: ...ed or ...Failed.
        line = self.driver.wait(user, success[:-1], what, since)
        if not line.startswith(success):
            raise DemoFailed('the %s after the relaunch: %s' % (what, line))
        self.clock.say('the %s after the relaunch: %s' % (what, line))



def start_stand_in(work, clock, groups, accounts):
    """The stand-in server with an account for each (name, password, number)."""
    stand_in = StandIn(os.path.join(work, 'server'), clock, groups)
    for name, password, number in accounts:
        stand_in.command(cmd='add_account', name=name, password=password, user_id=number)
    return stand_in


def add_users(arguments, work, groups, stand_in, accounts, users):
    """A host for each account, in a process group of its own, added to
    users (not yet started)."""
    for name, password, _ in accounts:
        users.append(User(name, password, work, arguments.build, stand_in.ports))
        groups.add('%s\'s' % name, users[-1].group)


def start_logged_on(arguments, clock, work, groups, stand_in, accounts, users):
    """Each account's host started and its control application logged on;
    the driver of them all."""
    add_users(arguments, work, groups, stand_in, accounts, users)
    for user in users:
        user.start(arguments.build)
    driver = Driver(clock, users)
    for user, (_, _, number) in zip(users, accounts):
        logged_on(driver, user, number, True)
    return driver

def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    wave = os.path.join(work, 'big.wav')
    frames = ((WAVE_MEBIBYTES << 20) - 44) // (CHANNELS * BIT_DEPTH // 8)
    form = make_wave(wave, '%ds' % frames)
    stand_in = None
    users = []
    try:
        stand_in = start_stand_in(work, clock, groups, USERS)
        driver = start_logged_on(arguments, clock, work, groups, stand_in, USERS, users)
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
        ann.send('set s name big.wav')
        ann.send('set s data-kind audio')
        ann.send('set s source %s' % quoted(wave))
        driver.ask(ann, 'media-format s %d %d %d %d %d' % (SOURCE_CLASS, DECOMPRESSED_STATE,
                                                           form['channels'], form['rate'],
                                                           form['bits']),
                   'done media-format', 'ann\'s media format')
        clock.say('ann built project "Demo" with the %d-byte big.wav in session %d'
                  % (form['bytes'], session))

        number = USERS[0][2]
        lost.render_killed(ann, number, 'compress s %d' % STANDARD_CLASS,
                           'OnMediaCompressFailed', 'compress')
        lost.render(ann, 'compress s %d' % STANDARD_CLASS, 'OnMediaCompressed', 'compress')
        lost.render_killed(ann, number, 'decompress s %d' % STANDARD_CLASS,
                           'OnMediaDecompressFailed', 'decompress')
        lost.render(ann, 'decompress s %d' % STANDARD_CLASS, 'OnMediaDecompressed',
                    'decompress')

        # The post: the media server takes part of the first upload, then
        # stops reading.
        ann.send('set s post-flags 1')
        stored = stand_in.command(cmd='media_report')['stored_bytes']
        stand_in.command(cmd='media_faults', cut_data_after=HANG_AFTER_BYTES,
                         cut_direction='store', hang_at_cut=True)
        since = ann.mark()
        ann.send('post')
        lost.wait_for(ann, lambda: stand_in.command(cmd='media_report')['stored_bytes']
                      > stored, 'upload of the post')
        killed = lost.kill(ann, 'during the post\'s upload')
        line = lost.heard(ann, since, 'OnPostComplete', 'post')
        if line.split()[1] == '0x00000000':
            raise DemoFailed('the killed post was reported done: %s' % line)
        stand_in.command(cmd='media_faults')
        lost.relaunch(ann, number, killed)
        words, _ = driver.timed(ann, 'post', 'OnPostComplete', 'ann\'s post after the relaunch')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s post after the relaunch failed: %s' % ' '.join(words))
        clock.say('ann\'s post after the relaunch went out')

        # The media download: bob joins, and the media server sends part of
        # the WAVE, then nothing more.
        driver.ask(bob, 'load-session %d' % session, 'OnSessionLoaded %d ' % session,
                   'bob\'s join')
        driver.timed(bob, 'enable-post-receive', 'OnCreateProjectComplete',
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
        killed = lost.kill(bob, 'during the media download')
        lost.heard(bob, since, 'OnMediaDownloadFailed', 'media download')
        # Neither the target nor the part the media was being received into.
        left = sorted(path for path in files_under(bob_folder) if path not in before)
        if left:
            raise DemoFailed('the killed media download left %s' % left)
        clock.say('nothing is left of the killed media download in bob\'s project folder')
        stand_in.command(cmd='media_faults')
        lost.relaunch(bob, USERS[1][2], killed)
        words, _ = driver.timed(bob, 'request-media s', 'OnMediaDownloaded',
                                'bob\'s media after the relaunch', seen='OnMediaDownload')
        if words[0] != 'OnMediaDownloaded':
            raise DemoFailed('bob\'s media after the relaunch: %s' % ' '.join(words))
        words = driver.ask(bob, 'media s', 'media s ', 'bob\'s media file')
        if subprocess.run(['cmp', '-s', wave, urllib.parse.unquote(words[5])]).returncode:
            raise DemoFailed('bob\'s big.wav differs from ann\'s')
        clock.say('bob\'s media after the relaunch equals ann\'s WAVE')
    except DemoFailed:
        show_last_lines(clock, stand_in, users)
        raise
    finally:
        stop_users(clock, stand_in, users)
    expect_groups_empty(groups)



def stop_users(clock, stand_in, users):
    """The end of a scenario, however it went: each host deletes its
    services, then the stand-in and the hosts stop."""
    for user in users:
        user.send('delete')
    stop_all(clock, stand_in, users)


def expect_groups_empty(groups):
    for name, pids in groups.kill_all():
        raise DemoFailed('%s process group still held %s' % (name, pids))


def scenario_main(run, description, default_deadline, work_prefix):
    """A scenario driver's command line and end: run(arguments, clock, work,
    groups) in a work folder of its own; the exit status (77 when skipped)."""
    parser = argparse.ArgumentParser(description=description.splitlines()[0])
    parser.add_argument('--build', required=True, help='the build folder')
    parser.add_argument('--deadline', type=float, default=default_deadline,
                        help='seconds for the whole run, clean-up included')
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    arguments = parser.parse_args()
    arguments.build = os.path.abspath(arguments.build)
    clock = Clock(arguments.deadline)
    groups = ProcessGroups()
    work = tempfile.mkdtemp(prefix=work_prefix)
    try:
        run(arguments, clock, work, groups)
    except DemoSkipped as skipped:
        clock.say('SKIPPED: %s' % skipped)
        return SKIPPED
    except DemoFailed as failure:
        clock.say('FAILED: %s' % failure)
        return 1
    finally:
        groups.kill_all()
        if arguments.keep:
            clock.say('the work folder stays: %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 200, 'vesmar-lost-'))

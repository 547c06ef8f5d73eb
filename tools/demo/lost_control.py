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
import contextlib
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


def controls_running(user):
    """The VesmarControl processes in the user's process group."""
    found = []
    for pid in processes_in_group(user.group):
        try:
            with open('/proc/%d/comm' % pid) as file:
                if file.read().strip() == 'VesmarControl':
                    found.append(pid)
        except OSError:
            continue
    return found


def control_pid(user):
    """The VesmarControl running in the user's process group, or None."""
    running = controls_running(user)
    return running[0] if running else None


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


    def download_hanging(self, user, project, asset):
        """The user's host asks for the asset's media into a project folder
        of its own while the media server sends part of the file, then
        nothing more: the folder, its files before the request, and the
        record's mark at the request."""
        folder = os.path.join(user.home, 'Demo')
        os.makedirs(folder)
        self.driver.ask(user, 'handle p %s project' % project, 'echo %s-project' % user.name)
        user.send('set p folder %s' % quoted(folder))
        self.driver.ask(user, 'handle s %s asset' % asset, 'echo %s-asset' % user.name)
        sent = self.stand_in.command(cmd='media_report')['sent_bytes']
        self.stand_in.command(cmd='media_faults', cut_data_after=HANG_AFTER_BYTES,
                              cut_direction='retrieve', hang_at_cut=True)
        before = files_under(folder)
        since = user.mark()
        user.send('request-media s')
        self.wait_for(user, lambda: self.stand_in.command(cmd='media_report')['sent_bytes']
                      >= sent + HANG_AFTER_BYTES, 'media download')
        return folder, before, since


class ScenarioUsers:
    """The stand-in and the users' hosts a scenario starts, and the steps its
    end takes before they stop."""

    def __init__(self, arguments, clock, work, groups):
        self.arguments = arguments
        self.clock = clock
        self.work = work
        self.groups = groups
        self.stand_in = None
        self.users = []
        self.end_steps = []

    def start_stand_in(self, accounts):
        """The stand-in server with an account for each (name, password,
        number)."""
        self.stand_in = StandIn(os.path.join(self.work, 'server'), self.clock, self.groups)
        for name, password, number in accounts:
            self.stand_in.command(cmd='add_account', name=name, password=password,
                                  user_id=number)
        return self.stand_in

    def add(self, user, group_name=None):
        """A host, in a process group of its own (not yet started)."""
        self.users.append(user)
        self.groups.add(group_name or '%s\'s' % user.name, user.group)
        return user

    def add_users(self, accounts):
        """A host for each account (not yet started): the users."""
        for name, password, _ in accounts:
            self.add(User(name, password, self.work, self.arguments.build,
                          self.stand_in.ports))
        return self.users

    def start_logged_on(self, accounts):
        """Each account's host started and its control application logged
        on: the driver of them all."""
        self.add_users(accounts)
        return self.log_on(accounts)

    def log_on(self, accounts):
        """The added hosts started, one for each account, and their control
        applications logged on: the driver of them all."""
        for user in self.users:
            user.start(self.arguments.build)
        driver = Driver(self.clock, self.users)
        for user, (_, _, number) in zip(self.users, accounts):
            logged_on(driver, user, number, True)
        return driver

    def at_end(self, step):
        """A step the end takes, however the scenario went, before the users
        stop."""
        self.end_steps.append(step)


@contextlib.contextmanager
def scenario_users(arguments, clock, work, groups):
    """The scenario's stand-in and users: on a failure, what they did last is
    shown; at the end, however it went, they stop; then no process group may
    hold a process."""
    cast = ScenarioUsers(arguments, clock, work, groups)
    try:
        yield cast
    except DemoFailed:
        show_last_lines(clock, cast.stand_in, cast.users)
        raise
    finally:
        for step in cast.end_steps:
            step()
        stop_users(clock, cast.stand_in, cast.users)
    expect_groups_empty(groups)


def start_and_log_on(driver, user, number, build):
    """The user's host started and its control application logged on."""
    user.start(build)
    logged_on(driver, user, number, True)


def create_session(driver, user, name):
    """The user's host creates a session: its number."""
    words = driver.ask(user, 'create-session %s %d %d' % (quoted(name), SAMPLE_RATE, BIT_DEPTH),
                       'OnSessionLoaded ', '%s\'s new session' % user.name)
    return int(words[1])


def start_project(driver, user, in_folder):
    """The user's project "Demo" under the handle p, receiving enabled, in a
    folder "Demo" of the user's home when in_folder: the project's id."""
    user.send('enable-post-receive')
    project = driver.ask(user, 'project p', 'project p ')[2]
    user.send('set p name Demo')
    if in_folder:
        folder = os.path.join(user.home, 'Demo')
        os.makedirs(folder)
        user.send('set p folder %s' % quoted(folder))
    return project


def add_wave_asset(driver, user, name, wave):
    """The WAVE as the audio asset under the handle s in the user's project
    p: the asset's id."""
    asset = driver.ask(user, 'new asset s p', 'new asset s ')[3]
    user.send('set s name %s' % quoted(name))
    user.send('set s data-kind audio')
    user.send('set s source %s' % quoted(wave))
    return asset


def join_and_receive(driver, user, session):
    """The user joins the session and receives its project."""
    driver.ask(user, 'load-session %d' % session, 'OnSessionLoaded %d ' % session,
               '%s\'s join' % user.name)
    driver.ask(user, 'enable-post-receive', 'OnCreateProjectComplete',
               '%s\'s download of the session' % user.name)


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    wave = os.path.join(work, 'big.wav')
    frames = ((WAVE_MEBIBYTES << 20) - 44) // (CHANNELS * BIT_DEPTH // 8)
    form = make_wave(wave, '%ds' % frames)
    with scenario_users(arguments, clock, work, groups) as cast:
        stand_in = cast.start_stand_in(USERS)
        driver = cast.start_logged_on(USERS)
        ann, bob = cast.users
        session = create_session(driver, ann, SESSION_NAME)
        lost = LostControl(clock, driver, stand_in, session)

        project = start_project(driver, ann, True)
        asset = add_wave_asset(driver, ann, 'big.wav', wave)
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
        bob_folder, before, since = lost.download_hanging(bob, project, asset)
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

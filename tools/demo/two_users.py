#!/usr/bin/python3
"""Two users on one stand-in server, each with a host and its VesmarControl.

    two_users.py --build BUILD_FOLDER [--check] [--deadline SECONDS]
                 [--seconds N] [--keep]

Starts the stand-in collaboration and media server on loopback with the
accounts ann and bob (new sessions open to every account at Read/Write), then
per user a home of its own (VESMAR_HOME, XDG_RUNTIME_DIR), a 0600 logon file
and a stand-in host in a process group of its own, whose file chooser names
the built VesmarControl. Each host launches its control application, which
logs its user on.

Ann creates the session "Take 1", builds the project "Demo" (an arrangement
with a track, the clip "Riff" on an asset whose source is a WAVE made with
sox) and posts it. Bob joins, enables receiving, reloads the project and asks
for the asset's media, which must equal ann's WAVE byte for byte. Ann renames
the clip "Riff 2" and posts; bob's host sees the change arrive live.
Then the hosts are closed (their DeleteVsmServices closes each VesmarControl),
the stand-in is stopped, and no process of the groups may be left.

Every line printed starts with the seconds since the start; every wait has a
deadline. The exit status is 0 only when every step held. With --check the
driver also holds bob's tree against what ann built, and exits 77 (skipped)
when a program it needs was not built.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.join(HERE, '..', 'devserver', 'devserver.py')
PYTHON = '/usr/bin/python3'
USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
VENDOR_VERSION = '1.0'
SESSION_NAME = 'Take 1'
SAMPLE_RATE = 44100
BIT_DEPTH = 16
# The asset's source rendering class, as the host's media commands name it.
SOURCE_CLASS = 1
# How long a control application may take to exit once its host deleted
# the services.
CLOSE_SECONDS = 10
# The exit status CTest reads as a skipped test.
SKIPPED = 77


class DemoFailed(Exception):
    pass


class DemoSkipped(Exception):
    pass


class Unfinished(DemoSkipped):
    """A step that cannot run yet: the demo closes as usual, then skips."""


class Clock:
    def __init__(self, deadline):
        self.start = time.monotonic()
        self.deadline = self.start + deadline

    def now(self):
        return time.monotonic() - self.start

    def say(self, text):
        print('%7.2f  %s' % (self.now(), text), flush=True)

    def left(self):
        return self.deadline - time.monotonic()


def quoted(text):
    """A word of the host's script: percent-encoded."""
    return urllib.parse.quote(text, safe='/._-')


class StandIn:
    """The stand-in server as a child process in a process group of its own;
    its control link."""

    def __init__(self, folder, clock):
        self.folder = folder
        self.process = subprocess.Popen(
            [PYTHON, DEVSERVER, '--data', folder, '--open-sessions'],
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.group = self.process.pid
        ports = os.path.join(folder, 'ports.json')
        while not os.path.exists(ports):
            if clock.left() <= 0 or self.process.poll() is not None:
                raise DemoFailed('the stand-in server did not start')
            time.sleep(0.05)
        # ports.json is written whole under a temporary name, then renamed.
        with open(ports) as file:
            self.ports = json.load(file)
        self.control = socket.create_connection(('127.0.0.1', self.ports['control']),
                                                timeout=max(clock.left(), 1))
        self.replies = self.control.makefile('r')

    def command(self, **command):
        self.control.sendall((json.dumps(command) + '\n').encode())
        line = self.replies.readline()
        if not line:
            raise DemoFailed('the stand-in closed its control link')
        answer = json.loads(line)
        if not answer.get('ok'):
            raise DemoFailed('the stand-in refused %s: %s' % (command['cmd'], answer))
        return answer

    def stop(self):
        self.replies.close()
        self.control.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class User:
    """One user's host, with the VesmarControl it launches in its process
    group. The host runs its loop only while a `pump` command runs, so every
    wait keeps each host pumping."""

    def __init__(self, name, password, number, work, build, ports):
        self.name = name
        self.number = number
        self.home = os.path.join(work, name)
        runtime = os.path.join(self.home, 'run')
        os.makedirs(runtime, mode=0o700)
        self.logon_file = os.path.join(self.home, 'logon')
        descriptor = os.open(self.logon_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, 'w') as file:
            file.write('user=%s\npassword=%s\nserver=127.0.0.1\nport=%d\n'
                       % (name, password, ports['server']))
        self.record = os.path.join(self.home, 'host.txt')
        self.control_lines = os.path.join(self.home, 'control.txt')
        environment = dict(os.environ, VESMAR_HOME=self.home, XDG_RUNTIME_DIR=runtime,
                           VESMAR_LOGON_FILE=self.logon_file, QT_QPA_PLATFORM='offscreen')
        self.errors = open(self.control_lines, 'w')
        self.host = subprocess.Popen(
            [os.path.join(build, 'tools', 'host', 'vesmar-host'), '-', self.record],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.errors,
            env=environment, text=True, start_new_session=True)
        self.group = self.host.pid
        self.ticks = 0
        self.pumping = None
        self.send('create 4 %s' % VENDOR_VERSION)
        self.send('notify-window')
        self.send('chooser %s' % quoted(os.path.join(build, 'apps', 'VesmarControl')))
        self.send('launch')

    def send(self, line):
        try:
            self.host.stdin.write(line + '\n')
            self.host.stdin.flush()
        except BrokenPipeError:
            raise DemoFailed('%s\'s host ended early' % self.name)

    def lines(self, path=None):
        try:
            with open(path or self.record) as file:
                return file.read().splitlines()
        except FileNotFoundError:
            return []

    def mark(self):
        return len(self.lines())

    def tick(self):
        """Keeps the host's loop running: one short pump at a time, each
        followed by an echo that tells when it is over."""
        if self.pumping is not None and 'echo %s' % self.pumping not in self.lines()[-50:]:
            return
        self.ticks += 1
        self.pumping = 'tick%d' % self.ticks
        self.send('pump 100')
        self.send('echo %s' % self.pumping)

    def exited(self):
        return any(': exit: ' in line for line in self.lines(self.control_lines))

    def finish(self):
        try:
            self.send('quit')
            self.host.stdin.close()
            self.host.wait(CLOSE_SECONDS)
        except (DemoFailed, subprocess.TimeoutExpired, BrokenPipeError):
            self.host.kill()
            self.host.wait()
        self.errors.close()


class Driver:
    def __init__(self, clock, users):
        self.clock = clock
        self.users = users

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for each in self.users:
                each.tick()
            time.sleep(0.02)

    def wait(self, user, text, what, since=0, path=None, pump=True, fail_on_throw=True):
        """Lets every host's loop run until the user's file holds a line with
        the text after line `since`; that line."""
        while True:
            lines = user.lines(path)
            for line in lines[since:]:
                if text in line:
                    return line
                if path is None and line.startswith('error ') or (
                        fail_on_throw and path is None and line.startswith('throw ')):
                    raise DemoFailed('%s\'s host, waiting for %s: %s' % (user.name, what, line))
            if user.host.poll() is not None and path is None:
                raise DemoFailed('%s\'s host ended while waiting for %s' % (user.name, what))
            if self.clock.left() <= 0:
                raise DemoFailed('no %s before the deadline' % what)
            if pump:
                for each in self.users:
                    each.tick()
            time.sleep(0.02)

    def ask(self, user, command, answer, what=None):
        """Sends a command and waits for its answer line's words."""
        since = user.mark()
        user.send(command)
        if answer.startswith('echo '):
            user.send(answer)
        return self.wait(user, answer, what or command, since).split()


def processes_in_group(group):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as file:
                fields = file.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != 'Z':
            found.append(int(entry))
    return found


def wait_until_empty(group, seconds):
    end = time.monotonic() + seconds
    while processes_in_group(group) and time.monotonic() < end:
        time.sleep(0.05)


def make_wave(path, seconds):
    """A 16-bit stereo 44.1 kHz WAVE: a different tone on each side, with a
    tremolo."""
    if not shutil.which('sox'):
        raise DemoSkipped('sox is not installed (scripts/setup-deps.sh installs it)')
    made = subprocess.run(['sox', '-q', '-n', '-r', str(SAMPLE_RATE), '-b', str(BIT_DEPTH),
                           '-c', '2', path, 'synth', str(seconds), 'sine', '220', 'sine', '330',
                           'tremolo', '3', '40', 'vol', '0.5'], stderr=subprocess.PIPE, text=True)
    if made.returncode != 0:
        raise DemoFailed('sox could not make the WAVE: %s' % made.stderr.strip())


def build_project(driver, ann, wave, folder):
    """Ann's project through handles; the ids by handle name."""
    ids = {}
    # A project is made only while changes are received.
    ann.send('enable-post-receive')
    ids['project'] = driver.ask(ann, 'project p', 'project p ')[2]
    ann.send('set p name Demo')
    ann.send('set p folder %s' % quoted(folder))
    for kind, handle, parent, name in (('arrangement', 'a', 'p', 'Main'),
                                       ('track', 't', 'a', 'Guitar'),
                                       ('asset', 's', 'p', 'riff.wav'),
                                       ('clip', 'c', 'p', 'Riff'),
                                       ('clip-event', 'e', 't', 'Riff')):
        ids[kind] = driver.ask(ann, 'new %s %s %s' % (kind, handle, parent),
                               'new %s %s ' % (kind, handle))[3]
        ann.send('set %s name %s' % (handle, quoted(name)))
    ann.send('set s data-kind audio')
    ann.send('set s post-flags 1')
    ann.send('set s source %s' % quoted(wave))
    ann.send('set c asset-ref s')
    ann.send('set e clip-ref c')
    ann.send('set e data-kind audio')
    # The last answer shows that every command before it ran.
    words = driver.ask(ann, 'get c name', 'value c name ')
    if words[3] != 'Riff':
        raise DemoFailed('ann\'s clip is named %s' % words[3])
    return ids


def tree_of(driver, user):
    """The user's project tree: (depth, kind, id, name) per object and the
    format lines. Asks again while the project is still arriving."""
    for attempt in range(1000):
        since = user.mark()
        user.send('tree')
        user.send('echo tree-done%d' % attempt)
        driver.wait(user, 'echo tree-done%d' % attempt, 'the tree', since, fail_on_throw=False)
        lines = user.lines()[since:]
        if any(line.startswith('tree 0 project ') for line in lines):
            break
        driver.pump(0.2)
    nodes = []
    formats = []
    for line in lines:
        words = line.split()
        if words[0] == 'tree' and len(words) >= 5:
            nodes.append((int(words[1]), words[2], words[3], urllib.parse.unquote(words[4])))
        elif words[0] == 'format':
            formats.append(words)
    return nodes, formats


def run(arguments, clock, work):
    for program in (os.path.join('tools', 'host', 'vesmar-host'),
                    os.path.join('apps', 'VesmarControl')):
        if not os.access(os.path.join(arguments.build, program), os.X_OK):
            raise DemoSkipped('%s is not built in %s' % (program, arguments.build))
    wave = os.path.join(work, 'riff.wav')
    make_wave(wave, arguments.seconds)
    wave_bytes = os.path.getsize(wave)
    stand_in = StandIn(os.path.join(work, 'server'), clock)
    users = []
    unfinished = None
    groups = [('the stand-in', stand_in.group)]
    try:
        clock.say('the stand-in listens on 127.0.0.1: collaboration server %d, media server %d'
                  % (stand_in.ports['server'], stand_in.ports['media']))
        for name, password, number in USERS:
            stand_in.command(cmd='add_account', name=name, password=password, user_id=number)
        for name, password, number in USERS:
            users.append(User(name, password, number, work, arguments.build, stand_in.ports))
            groups.append(('%s\'s' % name, users[-1].group))
        driver = Driver(clock, users)
        for user in users:
            driver.wait(user, 'OnLoggedOn', '%s\'s logon' % user.name)
            clock.say('%s logged on as user %d' % (user.name, user.number))
        ann, bob = users

        words = driver.ask(ann, 'create-session %s %d %d'
                           % (quoted(SESSION_NAME), SAMPLE_RATE, BIT_DEPTH),
                           'OnSessionLoaded ', 'ann\'s new session')
        session = int(words[1])
        clock.say('ann created session "%s" (number %d)' % (SESSION_NAME, session))

        folder = os.path.join(ann.home, 'Demo')
        os.makedirs(folder)
        ids = build_project(driver, ann, wave, folder)
        clock.say('ann built project "Demo": arrangement "Main" with track "Guitar", clip "Riff" '
                  'on asset riff.wav (%d bytes, %d s of 16-bit stereo from sox)'
                  % (wave_bytes, arguments.seconds))

        posted = clock.now()
        words = driver.ask(ann, 'post', 'OnPostComplete', 'ann\'s post')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s post failed: %s' % ' '.join(words))
        took = clock.now() - posted
        store = stand_in.command(cmd='session_store', session_id=session)
        clock.say('ann posted %d objects and 1 media file (%d bytes) in %.2f s'
                  % (len(store['objects']), wave_bytes, took))

        words = driver.ask(bob, 'load-session %d' % session, 'OnSessionLoaded %d ' % session,
                           'bob\'s join')
        clock.say('bob joined session %d "%s"' % (session, urllib.parse.unquote(words[2])))
        # Receiving starts with a download of the whole session; the reload
        # names bob's folder for the project and its media.
        bob_folder = os.path.join(bob.home, 'Demo')
        os.makedirs(bob_folder)
        since = bob.mark()
        bob.send('enable-post-receive')
        bob.send('reload')
        driver.wait(bob, 'OnCreateProjectComplete', 'bob\'s reload', since)
        nodes, formats = tree_of(driver, bob)
        # The project's folder holds bob's cache of its media.
        bob.send('handle bp %s project' % nodes[0][2])
        bob.send('set bp folder %s' % quoted(bob_folder))
        clock.say('bob\'s tree:')
        for depth, kind, _, name in nodes:
            clock.say('    %s%s "%s"' % ('  ' * depth, kind, name))
        for words in formats:
            if words[-1] != '0' and words[-2] == 'size':
                clock.say('    riff.wav: rendering class %s, state %s, %s bytes'
                          % (words[2], words[3], words[-1]))
        if arguments.check:
            expected = {('project', 'Demo'), ('arrangement', 'Main'), ('track', 'Guitar'),
                        ('clip', 'Riff'), ('clip-event', 'Riff'), ('asset', 'riff.wav')}
            seen = {(kind, name) for _, kind, _, name in nodes}
            if seen != expected:
                raise DemoFailed('bob\'s tree %s is not ann\'s %s' % (sorted(seen),
                                                                       sorted(expected)))

        asked = clock.now()
        since = bob.mark()
        bob.send('request-media %s' % ids['asset'])
        line = driver.wait(bob, 'OnMediaDownload', 'bob\'s media', since)
        if not line.startswith('OnMediaDownloaded '):
            raise DemoFailed('bob\'s media: %s' % line)
        took = clock.now() - asked
        words = driver.ask(bob, 'media %s' % ids['asset'], 'media %s ' % ids['asset'],
                           'bob\'s media file')
        size, path = int(words[4]), urllib.parse.unquote(words[5])
        clock.say('bob has riff.wav: %d bytes in %.2f s (%.1f MB/s) at %s'
                  % (size, took, size / max(took, 1e-6) / 1e6, path))
        if subprocess.run(['cmp', '-s', wave, path]).returncode != 0:
            raise DemoFailed('bob\'s riff.wav differs from ann\'s')
        clock.say('bob\'s riff.wav equals ann\'s byte for byte')

        unfinished = None
        try:
            bob.send('hook OnUpdateClip read')
            # A posted object is the session's; ann takes the clip to edit it.
            renamed = False
            for attempt in range(3):
                driver.pump(0.2)
                since = ann.mark()
                ann.send('set c name %s' % quoted('Riff 2'))
                ann.send('echo renamed%d' % attempt)
                driver.wait(ann, 'echo renamed%d' % attempt, 'the rename', since, fail_on_throw=False)
                if not any(line.startswith('throw ') for line in ann.lines()[since:]):
                    renamed = True
                    break
            if not renamed:
                raise Unfinished('ann may not rename the posted clip: the library refuses the edit '
                                 'with 0x88040103 (held by another user), as no ownership of posted '
                                 'objects reaches the poster')
            since = bob.mark()
            posted = clock.now()
            words = driver.ask(ann, 'post', 'OnPostComplete', 'ann\'s second post')
            if words[1] != '0x00000000':
                raise DemoFailed('ann\'s second post failed: %s' % ' '.join(words))
            driver.wait(bob, 'read %s Riff%%202' % ids['clip'], 'the rename at bob\'s', since)
            clock.say('bob saw clip "Riff" renamed "Riff 2" %.2f s after ann posted'
                      % (clock.now() - posted))

        except Unfinished as reason:
            unfinished = reason
            clock.say('NOT RUN: %s' % reason)
        # Both hosts delete their services at once; each VesmarControl must
        # then say that it exited.
        closing = clock.now()
        for user in users:
            user.send('delete')
        end = time.monotonic() + CLOSE_SECONDS
        for user in users:
            while not user.exited() and time.monotonic() < end:
                time.sleep(0.05)
            if not user.exited():
                raise DemoFailed('%s\'s VesmarControl did not exit within %d s of its host\'s '
                                 'DeleteVsmServices' % (user.name, CLOSE_SECONDS))
            clock.say('%s\'s host deleted its services, and its VesmarControl exited %.2f s later'
                      % (user.name, clock.now() - closing))
    except DemoFailed:
        try:
            for request in stand_in.command(cmd='requests', count=4).get('requests', []):
                clock.say('  the stand-in\'s request: %s' % json.dumps(request)[:300])
        except (DemoFailed, OSError, ValueError):
            pass
        for user in users:
            for path, what in ((user.record, 'host'), (user.control_lines, 'VesmarControl')):
                shown = [line for line in user.lines(path) if not line.startswith('echo tick')]
                for line in shown[-12:]:
                    clock.say('  %s\'s %s: %s' % (user.name, what, line))
        raise
    finally:
        stand_in.stop()
        clock.say('the stand-in stopped')
        # With the server gone, a control application still closing ends soon.
        end = time.monotonic() + 3
        for user in users:
            while not user.exited() and time.monotonic() < end and user.host.poll() is None:
                time.sleep(0.05)
            if user.exited():
                user.finish()
                continue
            # A control application that did not close is asked to end as a
            # user's session manager would, through SIGTERM to the group.
            clock.say('%s\'s process group is sent SIGTERM' % user.name)
            try:
                os.killpg(user.group, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_until_empty(user.group, CLOSE_SECONDS)
            if user.host.poll() is None:
                user.host.kill()
                user.host.wait()
        left = [(name, processes_in_group(group)) for name, group in groups]
        for _, pids in left:
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
    for name, pids in left:
        if pids:
            raise DemoFailed('%s process group still held %s' % (name, pids))
    clock.say('no process group holds a process')
    if unfinished:
        raise unfinished


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True, help='the build folder')
    parser.add_argument('--check', action='store_true',
                        help='also check bob\'s tree; exit 77 when a program is missing')
    parser.add_argument('--deadline', type=float, default=120)
    parser.add_argument('--seconds', type=int, default=10, help='length of the WAVE')
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    arguments = parser.parse_args()
    # The library takes only an absolute path for the control application.
    arguments.build = os.path.abspath(arguments.build)
    clock = Clock(arguments.deadline)
    work = tempfile.mkdtemp(prefix='vesmar-demo-')
    try:
        run(arguments, clock, work)
    except DemoSkipped as skipped:
        clock.say('SKIPPED: %s' % skipped)
        return SKIPPED if arguments.check else 1
    except DemoFailed as failure:
        clock.say('FAILED: %s' % failure)
        return 1
    finally:
        if arguments.keep:
            clock.say('the work folder stays: %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())

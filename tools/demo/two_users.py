#!/usr/bin/python3
"""Two users on one stand-in server, each with a host and its VesmarControl.

    two_users.py --build BUILD_FOLDER [--check] [--deadline SECONDS]
                 [--seconds N | --mebibytes N] [--keep] [--work FOLDER]
                 [--bench FILE]

Starts the stand-in collaboration and media server on loopback with the
accounts ann and bob (new sessions open to every account at Read/Write), then
per user a home of its own (VESMAR_HOME, XDG_RUNTIME_DIR), a 0600 logon file
and a stand-in host in a process group of its own, whose file chooser names
the built VesmarControl. Each host launches its control application, which
logs its user on.

Ann creates the session "Take 1", builds the project "Demo" (an arrangement
with a track, the clip "Riff" on an asset whose source is a WAVE made with
sox, with the WAVE's format) and posts it. Bob joins, enables receiving
(which downloads the session) and asks for the asset's media, which must equal ann's
WAVE byte for byte. Ann renames the clip "Riff 2" and posts; bob's host sees
the change arrive live. Then the hosts are closed (their DeleteVsmServices
closes each VesmarControl). Then ann delivers a folder to bob by key with
VesmarControl run headless (delivery_step.py), and bob's received folder must
equal hers (diff -r). The stand-in is stopped, and no process of the groups
may be left.

Every line printed starts with the seconds since the start. The deadline
covers the whole run, clean-up included: the steps get all of it but the
last CLEANUP_SECONDS, and whatever is still running then is ended. Every
process group started is ended however the driver stops. The exit status is
0 only when every step held. With --check the driver also holds each printed
fact against what ann built, and exits 77 (skipped) only when a prerequisite
is missing (sox, a Python module the stand-in needs). --bench writes the
times and bytes of the post, bob's change download and his media download as
JSON to FILE (bench/e2e reads it); --mebibytes makes the WAVE that size.
"""

import argparse
import atexit
import filecmp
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
import wave as wavefile

from delivery_step import DeliveryFailed, deliver

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.join(HERE, '..', 'devserver', 'devserver.py')
PYTHON = '/usr/bin/python3'
USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
VENDOR_VERSION = '1.0'
SESSION_NAME = 'Take 1'
SAMPLE_RATE = 44100
BIT_DEPTH = 16
CHANNELS = 2
# The asset's source rendering class and its decompressed state, as the
# host's media commands name them.
SOURCE_CLASS = 1
DECOMPRESSED_STATE = 2
# The lossless rendering the codec plug-in makes, and its compressed state;
# post flags are one bit per class.
STANDARD_CLASS = 2
COMPRESSED_STATE = 1
POST_SOURCE_AND_STANDARD = 3
# How long a control application may take to exit once its host deleted
# the services.
CLOSE_SECONDS = 10
# The end of the deadline kept for the clean-up: stopping the stand-in and
# the hosts, then ending what is left.
CLEANUP_SECONDS = 20
# Each step of the clean-up waits at most this long.
STOP_SECONDS = 5
# The server request that asks for a download, and the kind that names the
# whole session (the first four bytes of its body).
DOWNLOAD_REQUEST = 46
WHOLE_SESSION_KIND = b'DSES'.hex()
# What sox writes before a PCM WAVE's sound data.
WAVE_HEADER_BYTES = 44
# The exit status CTest reads as a skipped test.
SKIPPED = 77


class DemoFailed(Exception):
    pass


class DemoSkipped(Exception):
    """A prerequisite is missing: nothing was started."""


class Clock:
    """The seconds since the start; the steps' deadline and the run's end."""

    def __init__(self, deadline):
        self.start = time.monotonic()
        self.end = self.start + deadline
        self.deadline = self.end - min(CLEANUP_SECONDS, deadline / 2)

    def now(self):
        return time.monotonic() - self.start

    def say(self, text):
        print('%7.2f  %s' % (self.now(), text), flush=True)

    def left(self):
        """What the steps have left."""
        return self.deadline - time.monotonic()

    def cleanup_wait(self, seconds):
        """A clean-up wait: at most `seconds`, ending a second before the
        run's end so that what is left can still be ended."""
        return max(0.0, min(seconds, self.end - time.monotonic() - 1))


class ProcessGroups:
    """Every process group the driver started. Whatever way the driver ends
    (a failure, an exception, SIGTERM or SIGINT), what is left in them is
    killed, so nothing outlives the run."""

    def __init__(self):
        self.groups = []
        atexit.register(self.kill_all)

    def add(self, name, group):
        self.groups.append((name, group))

    def kill_all(self):
        """Kills what is left; the groups that still held a process."""
        held = [(name, processes_in_group(group)) for name, group in self.groups]
        for _, pids in held:
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        return [(name, pids) for name, pids in held if pids]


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


def quoted(text):
    """A word of the host's script: percent-encoded."""
    return urllib.parse.quote(text, safe='/._-')


class StandIn:
    """The stand-in server as a child process in a process group of its own;
    its control link."""

    def __init__(self, folder, clock, groups):
        self.folder = folder
        self.clock = clock
        self.process = subprocess.Popen(
            [PYTHON, DEVSERVER, '--data', folder, '--open-sessions'],
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.group = self.process.pid
        groups.add('the stand-in\'s', self.group)
        self.control = None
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
        # Each command waits at most what the run has left, so a stand-in that
        # stops answering cannot carry the run past its deadline.
        self.control.settimeout(max(self.clock.left(), 1))
        self.control.sendall((json.dumps(command) + '\n').encode())
        try:
            line = self.replies.readline()
        except socket.timeout:
            raise DemoFailed('the stand-in did not answer %s in time' % command['cmd'])
        if not line:
            raise DemoFailed('the stand-in closed its control link')
        answer = json.loads(line)
        if not answer.get('ok'):
            raise DemoFailed('the stand-in refused %s: %s' % (command['cmd'], answer))
        return answer

    def session_downloads(self, user_id):
        """The transaction numbers of the user's whole-session downloads among
        the requests the stand-in remembers."""
        requests = self.command(cmd='requests', type=DOWNLOAD_REQUEST, count=64)['requests']
        return {request['properties'].get('TxnNumber') for request in requests
                if request['properties'].get('UserId') == user_id
                and request['body_hex'].startswith(WHOLE_SESSION_KIND)}

    def media_files(self):
        """The files the media server holds: path -> size."""
        found = {}
        for folder, _, names in os.walk(os.path.join(self.folder, 'media')):
            for name in names:
                path = os.path.join(folder, name)
                found[path] = os.path.getsize(path)
        return found

    def stop(self, seconds):
        if self.control:
            self.replies.close()
            self.control.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(seconds)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class User:
    """One user's host, with the VesmarControl it launches in its process
    group. The host runs its loop only while a `pump` command runs, so every
    wait keeps each host pumping."""

    def __init__(self, name, password, work, build, ports):
        self.name = name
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
                           VESMAR_LOGON_FILE=self.logon_file, QT_QPA_PLATFORM='offscreen',
                           VESMAR_HEADLESS='1')
        self.errors = open(self.control_lines, 'w')
        self.host = subprocess.Popen(
            [os.path.join(build, 'tools', 'host', 'vesmar-host'), '-', self.record],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=self.errors,
            env=environment, text=True, start_new_session=True)
        self.group = self.host.pid
        self.ticks = 0
        self.pumping = None

    def start(self, build):
        self.send('create 4 %s' % VENDOR_VERSION)
        self.send('notify-window')
        self.send('chooser %s' % quoted(os.path.join(build, 'apps', 'VesmarControl')))
        self.send('launch')

    def send(self, line):
        try:
            self.host.stdin.write(line + '\n')
            self.host.stdin.flush()
        except (BrokenPipeError, ValueError):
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

    def finish(self, seconds):
        """Ends the host's script; kills the host when it does not end in
        time."""
        try:
            self.send('quit')
            self.host.stdin.close()
            self.host.wait(seconds)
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

    def wait(self, user, text, what, since=0, fail_on_throw=True):
        """Lets every host's loop run until the user's record holds a line
        with the text after line `since`; that line."""
        while True:
            for line in user.lines()[since:]:
                if text in line:
                    return line
                if line.startswith('error ') or (fail_on_throw and line.startswith('throw ')):
                    raise DemoFailed('%s\'s host, waiting for %s: %s' % (user.name, what, line))
            if user.host.poll() is not None:
                raise DemoFailed('%s\'s host ended while waiting for %s' % (user.name, what))
            if self.clock.left() <= 0:
                raise DemoFailed('no %s before the deadline' % what)
            for each in self.users:
                each.tick()
            time.sleep(0.02)

    def timed(self, user, command, callback, what, seen=None):
        """Sends a command and has the host run its loop until the callback
        comes: the words of the first line holding `seen` (the callback's name
        unless given) and the seconds from the command's start to the
        callback, as the host measured them."""
        since = user.mark()
        user.send(command)
        user.send('wait %s %d' % (callback, max(1, int(self.clock.left() * 1000))))
        words = self.wait(user, seen or callback, what, since).split()
        ended = self.wait(user, ' ' + callback, what, since).split()
        if ended[0] != 'waited':
            raise DemoFailed('no %s before the deadline' % what)
        return words, int(ended[2]) / 1000

    def ask(self, user, command, answer, what=None):
        """Sends a command and waits for its answer line's words."""
        since = user.mark()
        user.send(command)
        if answer.startswith('echo '):
            user.send(answer)
        return self.wait(user, answer, what or command, since).split()


def check_prerequisites(build):
    """What must be there before anything starts: a missing tool or module
    skips the run; a program missing from the build fails it."""
    if not shutil.which('sox'):
        raise DemoSkipped('sox is not installed (scripts/setup-deps.sh installs it)')
    # The stand-in's media server; checked with the interpreter that runs it.
    found = subprocess.run([PYTHON, '-c', 'import pyftpdlib'], stderr=subprocess.DEVNULL)
    if found.returncode != 0:
        raise DemoSkipped('the Python module pyftpdlib is not installed for %s '
                          '(scripts/setup-deps.sh installs it)' % PYTHON)
    for program in (os.path.join('tools', 'host', 'vesmar-host'),
                    os.path.join('apps', 'VesmarControl')):
        if not os.access(os.path.join(build, program), os.X_OK):
            raise DemoFailed('%s is not built in %s' % (program, build))


def make_wave(path, length):
    """A 16-bit stereo 44.1 kHz WAVE of the length in sox's words ("10"
    seconds, "441000s" frames): a different tone on each side, with a
    tremolo. Its format as the wave module reads it back."""
    # The rate and channels are the null input's, so a length in frames
    # counts frames of the WAVE.
    made = subprocess.run(['sox', '-q', '-r', str(SAMPLE_RATE), '-c', str(CHANNELS), '-n',
                           '-b', str(BIT_DEPTH), path, 'synth', length, 'sine', '220',
                           'sine', '330', 'tremolo', '3', '40', 'vol', '0.5'],
                          stderr=subprocess.PIPE, text=True)
    if made.returncode != 0:
        raise DemoFailed('sox could not make the WAVE: %s' % made.stderr.strip())
    with wavefile.open(path, 'rb') as reader:
        return {'channels': reader.getnchannels(), 'rate': reader.getframerate(),
                'bits': reader.getsampwidth() * 8,
                'frames': reader.getnframes(),
                'data': reader.getnframes() * reader.getnchannels() * reader.getsampwidth(),
                'bytes': os.path.getsize(path)}


def build_project(driver, ann, wave, form, folder):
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
    # A host knows the format of what it recorded and says so.
    driver.ask(ann, 'media-format s %d %d %d %d %d' % (SOURCE_CLASS, DECOMPRESSED_STATE,
                                                       form['channels'], form['rate'],
                                                       form['bits']),
               'done media-format', 'ann\'s media format')
    ann.send('set c asset-ref s')
    ann.send('set e clip-ref c')
    ann.send('set e data-kind audio')
    # The last answer shows that every command before it ran.
    words = driver.ask(ann, 'get c name', 'value c name ')
    if words[3] != 'Riff':
        raise DemoFailed('ann\'s clip is named %s' % words[3])
    return ids


def compress_source(driver, clock, ann, ids, form):
    """Ann's host has the asset's source compressed by her control
    application's codec plug-in, and posts the rendering with the source."""
    asked = clock.now()
    since = ann.mark()
    driver.ask(ann, 'compress s %d' % STANDARD_CLASS, 'compress s ', 'ann\'s compress request')
    line = driver.wait(ann, 'OnMediaCompress', 'ann\'s compressed rendering', since)
    if not line.startswith('OnMediaCompressed '):
        raise DemoFailed('ann\'s compression: %s' % line)
    took = clock.now() - asked
    words = driver.ask(ann, 'media s %d' % STANDARD_CLASS, 'media s %d %d '
                       % (STANDARD_CLASS, COMPRESSED_STATE), 'ann\'s compressed rendering')
    size, path = int(words[4]), urllib.parse.unquote(words[5])
    clock.say('ann\'s control application compressed riff.wav losslessly: %d bytes of %d '
              '(%.1f %%) in %.2f s' % (size, form['bytes'], 100.0 * size / form['bytes'], took))
    ann.send('set s post-flags %d' % POST_SOURCE_AND_STANDARD)
    return {'bytes': size, 'path': path}


def decompress_rendering(driver, clock, bob, ids, wave, compressed):
    """Bob fetches the compressed rendering, his control application restores
    it, and the restored file must equal ann's WAVE."""
    since = bob.mark()
    bob.send('request-media %s %d' % (ids['asset'], STANDARD_CLASS))
    line = driver.wait(bob, 'OnMediaDownload', 'bob\'s compressed rendering', since)
    if not line.startswith('OnMediaDownloaded '):
        raise DemoFailed('bob\'s compressed rendering: %s' % line)
    asked = clock.now()
    since = bob.mark()
    driver.ask(bob, 'decompress %s %d' % (ids['asset'], STANDARD_CLASS), 'decompress ',
               'bob\'s decompress request')
    line = driver.wait(bob, 'OnMediaDecompress', 'bob\'s restored rendering', since)
    if not line.startswith('OnMediaDecompressed '):
        raise DemoFailed('bob\'s decompression: %s' % line)
    took = clock.now() - asked
    words = driver.ask(bob, 'media %s %d' % (ids['asset'], STANDARD_CLASS), 'media %s %d %d '
                       % (ids['asset'], STANDARD_CLASS, DECOMPRESSED_STATE),
                       'bob\'s restored rendering')
    size, path = int(words[4]), urllib.parse.unquote(words[5])
    clock.say('bob\'s control application restored the %d-byte rendering to %d bytes in %.2f s'
              % (compressed['bytes'], size, took))
    if subprocess.run(['cmp', '-s', wave, path]).returncode != 0:
        raise DemoFailed('bob\'s restored riff.wav differs from ann\'s')
    clock.say('bob\'s restored riff.wav equals ann\'s byte for byte')


def tree_of(driver, user):
    """The user's project tree: (depth, kind, id, name) per object and the
    format lines' words. Asks again while the project is still arriving."""
    attempt = 0
    while True:
        attempt += 1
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


def source_format(formats, asset):
    """The decompressed source's format line of the asset, as
    (channels, rate, bits, size), or None."""
    for words in formats:
        # format ID CLASS STATE audio CHANNELS RATE BITS size SIZE
        if words[1:4] == [asset, str(SOURCE_CLASS), str(DECOMPRESSED_STATE)] and \
                len(words) == 10 and words[4] == 'audio' and words[8] == 'size':
            return tuple(int(word) for word in words[5:8]) + (int(words[9]),)
    return None


def logged_on(driver, user, number, check):
    """Waits for the user's logon; the user number its line reports."""
    words = driver.wait(user, 'OnLoggedOn', '%s\'s logon' % user.name).split()
    # OnLoggedOn 0 user NUMBER NAME
    if len(words) != 5 or words[2] != 'user':
        raise DemoFailed('%s\'s logon names no user: %s' % (user.name, ' '.join(words)))
    reported, name = int(words[3]), urllib.parse.unquote(words[4])
    if check and (reported, name) != (number, user.name):
        raise DemoFailed('%s\'s logon reports user %d "%s", the account is %d'
                         % (user.name, reported, name, number))
    return reported


def megabytes_per_second(size, seconds):
    return size / max(seconds, 1e-6) / 1e6


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    check = arguments.check
    wave = os.path.join(work, 'riff.wav')
    if arguments.mebibytes:
        # The frames that fill the size after the WAVE's 44-byte header.
        frames = ((arguments.mebibytes << 20) - WAVE_HEADER_BYTES) // (CHANNELS * BIT_DEPTH // 8)
        form = make_wave(wave, '%ds' % frames)
    else:
        form = make_wave(wave, str(arguments.seconds))
    stand_in = None
    users = []
    figures = {'wave_bytes': form['bytes']}
    try:
        stand_in = StandIn(os.path.join(work, 'server'), clock, groups)
        clock.say('the stand-in listens on 127.0.0.1: collaboration server %d, media server %d'
                  % (stand_in.ports['server'], stand_in.ports['media']))
        for name, password, number in USERS:
            stand_in.command(cmd='add_account', name=name, password=password, user_id=number)
        for name, password, _ in USERS:
            users.append(User(name, password, work, arguments.build, stand_in.ports))
            groups.add('%s\'s' % name, users[-1].group)
            users[-1].start(arguments.build)
        driver = Driver(clock, users)
        for user, (_, _, number) in zip(users, USERS):
            reported = logged_on(driver, user, number, check)
            clock.say('%s logged on as user %d' % (user.name, reported))
        ann, bob = users

        words = driver.ask(ann, 'create-session %s %d %d'
                           % (quoted(SESSION_NAME), SAMPLE_RATE, BIT_DEPTH),
                           'OnSessionLoaded ', 'ann\'s new session')
        session = int(words[1])
        clock.say('ann created session "%s" (number %d)' % (SESSION_NAME, session))

        folder = os.path.join(ann.home, 'Demo')
        os.makedirs(folder)
        ids = build_project(driver, ann, wave, form, folder)
        clock.say('ann built project "Demo": arrangement "Main" with track "Guitar", clip "Riff" '
                  'on asset riff.wav (%d bytes: %.1f s of %d-bit, %d-channel %d Hz audio from sox)'
                  % (form['bytes'], form['frames'] / form['rate'], form['bits'], form['channels'],
                     form['rate']))

        compressed = compress_source(driver, clock, ann, ids, form)

        stored_before = stand_in.command(cmd='media_report')['stored_bytes']
        files_before = stand_in.media_files()
        words, took = driver.timed(ann, 'post', 'OnPostComplete', 'ann\'s post')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s post failed: %s' % ' '.join(words))
        received = stand_in.command(cmd='media_report')['stored_bytes'] - stored_before
        store = stand_in.command(cmd='session_store', session_id=session)
        # The media file as the media server stored it: the new file equal
        # to ann's WAVE.
        media = [path for path, size in stand_in.media_files().items()
                 if path not in files_before and size == form['bytes']
                 and filecmp.cmp(path, wave, shallow=False)]
        if not media:
            raise DemoFailed('the media server holds no copy of ann\'s WAVE after her post')
        media_bytes = os.path.getsize(media[0])
        stored_rendering = [path for path, size in stand_in.media_files().items()
                            if path not in files_before and size == compressed['bytes']
                            and filecmp.cmp(path, compressed['path'], shallow=False)]
        if not stored_rendering:
            raise DemoFailed('the media server holds no copy of ann\'s compressed rendering')
        clock.say('ann posted %d objects and 2 media files (the WAVE: %d bytes, its lossless '
                  'rendering: %d bytes, as the media server stored them; it received %d bytes '
                  'in all, the change spool included) in %.2f s'
                  % (len(store['objects']), media_bytes, compressed['bytes'], received, took))
        if compressed['bytes'] >= media_bytes:
            raise DemoFailed('the compressed rendering (%d bytes) is not smaller than the WAVE '
                             '(%d bytes)' % (compressed['bytes'], media_bytes))
        figures.update(post_seconds=took, post_bytes=received)

        words = driver.ask(bob, 'load-session %d' % session, 'OnSessionLoaded %d ' % session,
                           'bob\'s join')
        clock.say('bob joined session %d "%s"' % (session, urllib.parse.unquote(words[2])))
        # Receiving starts with a download of the whole session, which
        # creates the project at bob's.
        bob_folder = os.path.join(bob.home, 'Demo')
        os.makedirs(bob_folder)
        sent_before = stand_in.command(cmd='media_report')['sent_bytes']
        fetched_before = stand_in.session_downloads(USERS[1][2])
        _, took = driver.timed(bob, 'enable-post-receive', 'OnCreateProjectComplete',
                               'bob\'s download of the session')
        fetches = stand_in.session_downloads(USERS[1][2]) - fetched_before
        if check and len(fetches) != 1:
            raise DemoFailed('bob\'s enable-post-receive asked for the session %d times, not once'
                             % len(fetches))
        figures.update(change_download_seconds=took,
                       change_download_bytes=stand_in.command(cmd='media_report')['sent_bytes']
                       - sent_before)
        # The project's folder holds bob's cache of its media, which the
        # media sizes need.
        driver.ask(bob, 'handle bp %s project' % ids['project'], 'echo bob-folder')
        driver.ask(bob, 'set bp folder %s' % quoted(bob_folder), 'echo bob-folder-set')
        nodes, formats = tree_of(driver, bob)
        clock.say('bob\'s tree:')
        for depth, kind, _, name in nodes:
            clock.say('    %s%s "%s"' % ('  ' * depth, kind, name))
        source = source_format(formats, ids['asset'])
        if source:
            clock.say('    riff.wav\'s source: %d channels, %d Hz, %d bit, %d bytes (the WAVE '
                      'file: %d bytes of sound and its header)' % (source + (form['data'],)))
        rendering = [words for words in formats
                     if words[1:4] == [ids['asset'], str(STANDARD_CLASS), str(COMPRESSED_STATE)]]
        if rendering:
            clock.say('    riff.wav\'s lossless rendering: %s' % ' '.join(rendering[0][4:]))
        if check and (not rendering or rendering[0][-1] != str(compressed['bytes'])):
            raise DemoFailed('bob\'s tree holds no %d-byte lossless rendering of riff.wav: %s'
                             % (compressed['bytes'], [' '.join(words) for words in formats]))
        if check:
            expected = {('project', 'Demo'), ('arrangement', 'Main'), ('track', 'Guitar'),
                        ('clip', 'Riff'), ('clip-event', 'Riff'), ('asset', 'riff.wav')}
            seen = {(kind, name) for _, kind, _, name in nodes}
            if seen != expected:
                raise DemoFailed('bob\'s tree %s is not ann\'s %s' % (sorted(seen),
                                                                       sorted(expected)))
            wanted = (form['channels'], form['rate'], form['bits'], form['bytes'])
            if source != wanted:
                raise DemoFailed('bob\'s riff.wav source format %s is not ann\'s WAVE %s: %s'
                                 % (source, wanted, [' '.join(words) for words in formats]))

        sent_before = stand_in.command(cmd='media_report')['sent_bytes']
        words, took = driver.timed(bob, 'request-media %s' % ids['asset'], 'OnMediaDownloaded',
                                   'bob\'s media', seen='OnMediaDownload')
        if words[0] != 'OnMediaDownloaded':
            raise DemoFailed('bob\'s media: %s' % ' '.join(words))
        words = driver.ask(bob, 'media %s' % ids['asset'], 'media %s ' % ids['asset'],
                           'bob\'s media file')
        size, path = int(words[4]), urllib.parse.unquote(words[5])
        clock.say('bob has riff.wav: %d bytes in %.2f s (%.1f MB/s) at %s'
                  % (size, took, megabytes_per_second(size, took), path))
        figures.update(media_download_seconds=took, media_download_bytes=size,
                       media_sent_bytes=stand_in.command(cmd='media_report')['sent_bytes']
                       - sent_before)
        if subprocess.run(['cmp', '-s', wave, path]).returncode != 0:
            raise DemoFailed('bob\'s riff.wav differs from ann\'s')
        clock.say('bob\'s riff.wav equals ann\'s byte for byte')
        decompress_rendering(driver, clock, bob, ids, wave, compressed)

        # Bob's host runs the script line by line: the hook must be in place
        # before the rename can arrive inside one of his pumps.
        driver.ask(bob, 'hook OnUpdateClip read', 'echo hooked', 'bob\'s hook')
        # A posted object is the session's; ann takes the clip to edit it.
        since = ann.mark()
        ann.send('set c name %s' % quoted('Riff 2'))
        ann.send('echo renamed')
        driver.wait(ann, 'echo renamed', 'the rename', since)
        since = bob.mark()
        posted = clock.now()
        words = driver.ask(ann, 'post', 'OnPostComplete', 'ann\'s second post')
        if words[1] != '0x00000000':
            raise DemoFailed('ann\'s second post failed: %s' % ' '.join(words))
        driver.wait(bob, 'read %s Riff%%202' % ids['clip'], 'the rename at bob\'s', since)
        clock.say('bob saw clip "Riff" renamed "Riff 2" %.2f s after ann posted'
                  % (clock.now() - posted))

        # Both hosts delete their services at once; each VesmarControl must
        # then say that it exited.
        closing = clock.now()
        for user in users:
            user.send('delete')
        # A host runs its loop for as long as it lives, also after deleting
        # its services: a control application may be inside a send to its
        # host (a server event it passes on) when the unlink reaches it, and
        # closes only once the host's loop has answered that send.
        end = time.monotonic() + min(CLOSE_SECONDS, max(clock.left(), 0))
        exited = {}
        while len(exited) < len(users) and time.monotonic() < end:
            for user in users:
                if user.name not in exited and user.exited():
                    exited[user.name] = clock.now() - closing
                user.tick()
            time.sleep(0.02)
        for user in users:
            if user.name not in exited and not user.exited():
                raise DemoFailed('%s\'s VesmarControl did not exit within %d s of its host\'s '
                                 'DeleteVsmServices' % (user.name, CLOSE_SECONDS))
            clock.say('%s\'s host deleted its services, and its VesmarControl exited %.2f s later'
                      % (user.name, exited.get(user.name, clock.now() - closing)))

        # Then ann delivers a folder to bob by key (delivery_step.py).
        try:
            figures.update(deliver(clock, arguments.build, work, wave, ann, bob, groups,
                                   megabytes_per_second))
        except DeliveryFailed as failure:
            raise DemoFailed(str(failure))
    except DemoFailed:
        show_last_lines(clock, stand_in, users)
        raise
    finally:
        stop_all(clock, stand_in, users)
    left = groups.kill_all()
    for name, pids in left:
        raise DemoFailed('%s process group still held %s' % (name, pids))
    clock.say('no process group holds a process')
    if arguments.bench:
        with open(arguments.bench, 'w') as file:
            json.dump(figures, file)


def show_last_lines(clock, stand_in, users):
    """What the stand-in and each user's programs did last."""
    try:
        if stand_in and stand_in.control:
            for request in stand_in.command(cmd='requests', count=4).get('requests', []):
                clock.say('  the stand-in\'s request: %s' % json.dumps(request)[:300])
    except (DemoFailed, OSError, ValueError):
        pass
    for user in users:
        for path, what in ((user.record, 'host'), (user.control_lines, 'VesmarControl')):
            shown = [line for line in user.lines(path) if not line.startswith('echo tick')]
            for line in shown[-12:]:
                clock.say('  %s\'s %s: %s' % (user.name, what, line))


def stop_all(clock, stand_in, users):
    """Stops the stand-in, then each host; a control application that does
    not close is asked to end as a user's session manager would, through
    SIGTERM to its group. Every wait ends before the run's end."""
    if stand_in:
        stand_in.stop(clock.cleanup_wait(STOP_SECONDS))
        clock.say('the stand-in stopped')
    # With the server gone, a control application still closing ends soon.
    end = time.monotonic() + clock.cleanup_wait(3)
    for user in users:
        while not user.exited() and time.monotonic() < end and user.host.poll() is None:
            time.sleep(0.05)
        if user.exited():
            user.finish(clock.cleanup_wait(STOP_SECONDS))
            continue
        clock.say('%s\'s process group is sent SIGTERM' % user.name)
        try:
            os.killpg(user.group, signal.SIGTERM)
        except ProcessLookupError:
            pass
        wait_until_empty(user.group, clock.cleanup_wait(STOP_SECONDS))
        user.finish(0)


def stop_on_signal(number, _):
    """SIGTERM and SIGINT end the run through its clean-up."""
    raise DemoFailed('stopped by signal %d' % number)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True, help='the build folder')
    parser.add_argument('--check', action='store_true',
                        help='also hold each printed fact; exit 77 when a prerequisite is missing')
    parser.add_argument('--deadline', type=float, default=100,
                        help='seconds for the whole run, clean-up included')
    length = parser.add_mutually_exclusive_group()
    length.add_argument('--seconds', type=int, default=10, help='length of the WAVE')
    length.add_argument('--mebibytes', type=int, help='size of the WAVE')
    parser.add_argument('--keep', action='store_true', help='keep the work folder')
    parser.add_argument('--work', help='a folder to work in, made when missing and kept '
                        '(else a temporary one)')
    parser.add_argument('--bench', metavar='FILE', help='write the transfer figures to FILE')
    arguments = parser.parse_args()
    # The library takes only an absolute path for the control application.
    arguments.build = os.path.abspath(arguments.build)
    clock = Clock(arguments.deadline)
    groups = ProcessGroups()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, stop_on_signal)
    if arguments.work:
        work = os.path.abspath(arguments.work)
        os.makedirs(work, mode=0o700, exist_ok=True)
    else:
        work = tempfile.mkdtemp(prefix='vesmar-demo-')
    kept = arguments.keep or arguments.work
    # The paths printed below lie in this folder: say up front whether they
    # will still be there afterwards.
    clock.say('work folder: %s (%s)' % (work, 'kept at the end' if kept
                                          else 'removed at the end; --keep keeps it'))
    try:
        run(arguments, clock, work, groups)
    except DemoSkipped as skipped:
        clock.say('SKIPPED: %s' % skipped)
        return SKIPPED if arguments.check else 1
    except DemoFailed as failure:
        clock.say('FAILED: %s' % failure)
        return 1
    finally:
        groups.kill_all()
        if kept:
            clock.say('the work folder stays: %s' % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())

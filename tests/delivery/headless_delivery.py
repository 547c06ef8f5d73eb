"""Deliveries sent and received by the headless control application through
the stand-in server.

    headless_delivery.py --build BUILD_FOLDER --case CASE

Every case starts the stand-in with the accounts ann and bob, and runs
VesmarControl headless, each user with a home of its own, from a copy of the
program that has a "Logs" folder beside it, so that its log is written.

  keys     ann sends a folder to two addresses; bob opens the summary as a
           ticket file and receives, carol receives with the second key
           alone, and a key changed in one character is refused with its text
           and nothing written. Each received folder must equal the source
           (diff -r) and each receive logs off once.
  resume   ann's program is killed (SIGKILL) while its upload hangs; the
           state file stays, and the next start with -autoResume finishes
           the send without storing a byte twice. Then bob's program is killed
           while its download hangs, and his next start resumes the receive.
  spoolkilled  ann's program is killed while the spool uploads, after the
           large files went whole; -autoResume finishes the send and bob
           receives a folder equal to the source.
  spoolkilledlost  as spoolkilled, and the media server then loses big.bin,
           which meanwhile shrank to travel inside the spool: the resume
           sends the rewritten spool from its start and bob receives the
           folder as it now is.
  eachpoint ann's send is stopped (SIGKILL, SIGTERM or SIGINT) while her
           second large file uploads, while the weights or the spool upload
           and while her commit's or her finish's answer is awaited (the
           server finished it): each time the state
           file stays, -autoResume finishes the send (the server asked to
           finish it once, twice after a finish whose answer never came,
           saying so) and bob receives a folder equal to the source.
  finishlost ann's finish goes out but the server never acts on it, and she
           is killed awaiting its answer: -autoResume asks again, saying the
           recipients may be told twice, and bob receives the delivery.
  manylarge ann's send of a folder with four large files is killed (SIGKILL)
           while each of them uploads in turn, so that none to three went
           whole before it: each time -autoResume finishes the send without
           sending again a file stored whole, and bob receives a folder equal
           to the source.
  shrunk   ann's send is killed after its large files went whole, and one
           of them then shrinks to a few bytes and another is removed: the
           resume names both to the server as stored, and bob receives
           every file as it was sent.
  storedgone ann's send is killed after its large files went whole, and the
           media server then loses one of them and holds another cut short:
           the resume stores both again, and bob receives the folder whole.
  changedmidfile ann's send is killed while a large file uploads, part of
           it stored, and the file is then written anew: the resume sends
           what it now holds, and bob receives the folder as it now is.
  stoppedearly ann's send stopped by SIGTERM awaiting its create's answer
           says nothing is kept (status 4, no state file); bob's resumed
           receive stopped by SIGINT awaiting its receive request's answer
           says it is kept, keeps its state file, and the next -autoResume
           finishes it.
  spoolcut the link to the media server is cut once while the spool
           uploads: the send retries and finishes in the same run; bob
           receives it whole.
  commitkilled  ann's program is killed while the answer to its commit is
           awaited; -autoResume finishes the send; bob receives it whole.
  resumefilesgone  a resume whose catalogue is gone or damaged, or whose
           spool is gone, says why, ends with status 4 and keeps the state
           file; with the files back it finishes.
  mediasilent  a media server that takes every connection and says nothing,
           and one that never reads an upload's data: the send names each
           retry and why, and ends, bounded, with status 4 and its state
           file kept.
  summarylost  a resumed send whose summary folder is gone: the run ends
           non-zero and names where the summary was kept; bob receives
           with the key from it.
  unsendable  a source that does not exist, an empty folder and a summary
           folder that does not exist are refused before the price with
           status 2, named; nothing is created.
  nosummary a send naming neither a summary folder nor -keyInEmail keeps
           its summary, the keys' only copy, in the private state folder,
           says where, and bob receives with the key from it.
  signals  as resume, with ann's send ended by SIGTERM and bob's receive by
           SIGINT: each ends with status 4 and a line saying the delivery is
           kept for -autoResume, and the next start finishes it.
  folders  bob receives into a folder that does not exist, a file, a
           read-only folder (unless run as the superuser) and a folder
           without room (the test library preloaded shows the room left):
           each ends with a line saying why and README's status, nothing
           written and no state file; then a receive killed midway whose
           folder is moved away is not resumed: the line says why, the
           status is 2 and the state file stays.
  cancel   while ann's upload hangs, SIGUSR1 pauses and resumes the delivery,
           pauses it again, and SIGUSR2 cancels it: the question is asked,
           the program ends and no state file is left.
  busy     a second send of ann while her first uploads ends with status 5
           and leaves the first's state file alone; the first, killed,
           resumes and finishes.
  damaged  a state file that cannot be read is set aside (bytes and mode
           kept) and the send goes on.
  links    links in the sent folder are named before the price and in the
           summary.
  restart  the stand-in is killed and started again under a running send:
           it ends done (and bob receives it whole) or failed with a reason
           and its state file kept.
  failures a closed port, a wrong password, a ticket of random bytes, a
           missing ticket, a plain text file without a key named alone, a
           recipients file without an address, a send without a source, a price
           the server refuses, and -autoResume or -downloadFolder alone with
           nothing to resume: each run ends with a line saying why and the
           exit status README gives for it.
  grown    the files of ann's folder, empty when priced, are written while the
           server holds the answer to her create, past what a recipient takes
           beyond the announced size: the send stops before its spool goes,
           saying the source changed, with status 4, and so does its
           -autoResume; nothing is reported sent.
  reusedname ann's send is killed while noise.bin uploads, part of it stored,
           the stand-in is restarted (it numbers its sessions anew and keeps
           the media) and the kept send abandoned: a new send of the same
           folder stores noise.bin anew rather than continue the part the
           other delivery left under the same name, and bob receives the
           folder equal to the source.
  pause    ann pauses while the server holds the answer to her create: no
           byte is uploaded until she resumes, and then the send finishes.
  fulldisk bob receives onto a disk that fills (the test library preloaded
           makes his download folder full): the run ends with status 4 and a
           line saying the disk is full, naming the folder and that the
           delivery can be resumed; what arrived and the state file stay, and
           once there is room his next start resumes the receive.
  fullhome bob receives onto a disk already full, his home (where his
           preferences and state file go) as much as his download folder:
           the run ends with status 1 and a line naming his home, rather
           than logging on to a server the logon file does not name.
  fullunpack bob's disk has room for the download but not for the restore:
           the run ends with status 4 and a line saying the disk is full; the
           state file stays, and once there is room his next start restores
           the delivery whole.

  large    a delivery of more than 12 MiB goes through the stand-in, which
           announces the size its sender announced, and arrives byte for byte.
  toolarge the stored spool is replaced by one far larger than the delivery
           was announced with: the receive fetches none of it, ends non-zero
           saying so, and leaves no file, folder or state file behind.
  damagedspool the stored spool counts more chunks than it holds: the
           receive ends non-zero within a minute, saying the data is damaged.
  hostilename the third object of the stored spool is named to leave the
           delivery's folder: the receive ends non-zero and the download
           folder is left as it was, with no state file to repeat it.
  wrongkey the stored spool is enciphered under another delivery's key: the
           receive says the delivery cannot be read with this key.
  senderonly the stored spool marks a coded WAVE file as audio only the
           sender's system restores: the receive restores the other file
           whole, sends its receipt and leaves no state, but names the file
           it could not restore and ends with status 4.
  senderonlykilled  as senderonly, with a large coded file, killed awaiting
           its receipt's answer: finished by its ticket and by -autoResume,
           each says the file was left out and ends with status 4, leaving
           the rest alone in the folder and no state file.
  senderonlysingle  the same with that file sent alone.
  receiveeachpoint bob's receive is killed awaiting its log-on's and its
           join's answers, while the spool arrives, with the script made,
           while a data file arrives, while it restores and awaiting its
           receipt's answer; each time the ticket opened again, and
           -autoResume, finish it equal to the source in the same folder.
  singlefile as receiveeachpoint, for one file sent alone: it
           arrives once under its own name, never beside a numbered copy.
  beforerecord bob's receive is killed (by strace) as it records each
           restored file in turn; -autoResume finishes it equal to the
           source, each file once. Skipped (77) without strace.
  fulleachstep the disk fills while a data file arrives, at the script and
           at the restore: each run says so with status 4 and keeps its state;
           the ticket opened again, or -autoResume, then receives it whole in
           the same folder.
  receivestalled a media server that stalls the spool once, then every
           transfer: each retry says what it retries and why, the progress
           weights are asked for once, and the receive ends after the retries
           allowed with status 4.
  reopen   bob's receive stops on a full disk midway through the spool; the
           same ticket opened again into the same folder goes on from what
           arrived, in the folder it began.

In every case no password, key or ticket may appear in any output or log
(the program's, the stand-in's). Keys, tickets and the summary's contents are
never printed. Exits 77 when the stand-in cannot start (a Python module it
needs is missing).
"""

import argparse
import filecmp
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.join(HERE, '..', '..', 'tools', 'devserver', 'devserver.py')
PYTHON = '/usr/bin/python3'
# Every line the program writes itself begins with its name.
PROGRAM_NAME = 'VesmarControl'
DEADLINE_SECONDS = 90
CREATE_DELIVERY_REQUEST = 68
FINISH_DELIVERY_REQUEST = 69
SKIPPED = 77
# Long enough that a match in a log cannot be chance.
PASSWORDS = {'ann': 'ann-Pw-4711-secret', 'bob': 'bob-Pw-0815-secret'}
USER_IDS = {'ann': 11, 'bob': 12}
RECIPIENTS = ('bob@example.org', 'carol@example.org')
NETWORK_PREFS_KEY = 'Software\\Vesmar Network\\VesmarDelivery\\1.2\\NetPrefs'
STRING_KIND = 1
KEY_PATTERN = re.compile(r'^Key:\s+(\S+)', re.MULTILINE)
CANCEL_QUESTION = 'Are you sure you wish to cancel the current delivery operation?'
REFUSED_KEY = 'Invalid ticket or delivery no longer exists'


class Failure(Exception):
    pass


class Skipped(Exception):
    """A tool the case needs is missing here: the case is skipped."""


def wait_until(condition, seconds, gone):
    """Polls until condition() holds (True), or until gone() holds or the
    seconds pass without it (False)."""
    end = time.monotonic() + seconds
    while not condition():
        if gone() or time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


def start_stand_in(folder, ports=None):
    """The stand-in on fresh ports, or on the ports it had (a restart)."""
    fixed = ['--port', str(ports['server']), '--control-port', str(ports['control'])] \
        if ports else []
    process = subprocess.Popen([PYTHON, DEVSERVER, '--data', folder, '--open-sessions'] + fixed,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, 'stand-in.log'), 'a'))
    ports = os.path.join(folder, 'ports.json')
    if fixed and os.path.exists(ports):
        os.remove(ports)
    if not wait_until(lambda: os.path.exists(ports), 20, lambda: process.poll() is not None):
        return process, None
    with open(ports) as file:
        return process, json.load(file)


def write_network_prefs(home, settings):
    """The user's network preferences, as name=value words, written into the
    preference database the program opens."""
    database = sqlite3.connect(os.path.join(home, 'registry.db'))
    with database:
        database.execute('CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE)')
        database.execute('CREATE TABLE IF NOT EXISTS vals(path TEXT COLLATE NOCASE, '
                         'name TEXT COLLATE NOCASE, kind INTEGER NOT NULL, '
                         'data BLOB NOT NULL, PRIMARY KEY(path, name))')
        parts = NETWORK_PREFS_KEY.split('\\')
        for end in range(1, len(parts) + 1):
            database.execute('INSERT OR IGNORE INTO keys(path) VALUES(?)',
                             ('\\'.join(parts[:end]),))
        database.execute('INSERT OR REPLACE INTO vals(path, name, kind, data) VALUES(?, ?, ?, ?)',
                         (NETWORK_PREFS_KEY, 'More Netpref', STRING_KIND,
                          settings.encode() + b'\0'))
    database.close()
    os.chmod(os.path.join(home, 'registry.db'), 0o600)


def write_private(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, 'w') as file:
        file.write(text)


def write_wave(path, data):
    """A 16-bit stereo WAVE file of the sample bytes data."""
    with open(path, 'wb') as file:
        file.write(b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE')
        file.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 2, 44100, 44100 * 4, 4, 16))
        file.write(b'data' + struct.pack('<I', len(data)) + data)


def make_source(root):
    """Real audio, text, random bytes, an empty file, an empty folder and
    nesting."""
    os.makedirs(os.path.join(root, 'sub', 'deeper'))
    os.makedirs(os.path.join(root, 'empty folder'))
    frames = 44100
    write_wave(os.path.join(root, 'riff.wav'),
               b''.join(struct.pack('<hh', (i * 37) % 20000 - 10000, (i * 91) % 16000 - 8000)
                        for i in range(frames)))
    with open(os.path.join(root, 'big.bin'), 'wb') as file:
        file.write(bytes((i * 7 + 3) & 0xFF for i in range(300000)))
    with open(os.path.join(root, 'notes.txt'), 'w') as file:
        file.write('take 3, bars 1-16\n')
    open(os.path.join(root, 'empty.txt'), 'w').close()
    with open(os.path.join(root, 'sub', 'x.dat'), 'wb') as file:
        file.write(os.urandom(5000))
    with open(os.path.join(root, 'sub', 'deeper', 'y.dat'), 'wb') as file:
        file.write(os.urandom(70000))


def trees_differ(left, right):
    """What differs between two folders, recursively, as diff -r would say."""
    compared = filecmp.dircmp(left, right)
    found = ['only in %s: %s' % (left, n) for n in compared.left_only]
    found += ['only in %s: %s' % (right, n) for n in compared.right_only]
    found += ['differs: %s' % n for n in compared.diff_files + compared.funny_files]
    for name in compared.common_files:
        if not filecmp.cmp(os.path.join(left, name), os.path.join(right, name), shallow=False):
            found.append('differs: %s' % name)
    for name in compared.common_dirs:
        found += trees_differ(os.path.join(left, name), os.path.join(right, name))
    return sorted(set(found))


def ticket_of(key):
    """The ticket of a key, as the program names the delivery to the server:
    the digest of the lower-case delivery part, as four little-endian words
    in hexadecimal."""
    digest = hashlib.md5(key.split('-', 1)[1].lower().encode()).digest()
    return ''.join('%08x' % struct.unpack('<I', digest[i:i + 4])[0] for i in range(0, 16, 4))


class Bench:
    """The stand-in, the program's copy with its log folder, and one home per
    user; every output is kept for the search for secrets."""

    def __init__(self, build, work):
        self.work = work
        self.build = build
        self.outputs = []
        self.server_folder = os.path.join(work, 'server')
        os.makedirs(self.server_folder)
        program_folder = os.path.join(work, 'program')
        os.makedirs(os.path.join(program_folder, 'Logs'))
        self.program = os.path.join(program_folder, 'VesmarControl')
        built = os.path.join(build, 'apps', 'VesmarControl')
        try:
            os.link(built, self.program)
        except OSError:
            shutil.copy2(built, self.program)
        self.logs = os.path.join(program_folder, 'Logs')
        self.stand_in, self.ports = start_stand_in(self.server_folder)

    def add_accounts(self):
        for name, number in USER_IDS.items():
            self.command(cmd='add_account', name=name, password=PASSWORDS[name],
                         user_id=number)

    def restart_stand_in(self):
        """Killed as a crash would, then started again on the same ports
        with its accounts (and nothing else it knew)."""
        self.stand_in.kill()
        self.stand_in.wait()
        self.stand_in, ports = start_stand_in(self.server_folder, self.ports)
        if ports is None:
            raise Failure('the stand-in did not start again on its ports')
        self.ports = ports
        self.add_accounts()

    def stop(self):
        self.stand_in.send_signal(signal.SIGTERM)
        try:
            self.stand_in.wait(10)
        except subprocess.TimeoutExpired:
            self.stand_in.kill()
            self.stand_in.wait()

    def command(self, **fields):
        with socket.create_connection(('127.0.0.1', self.ports['control']), timeout=10) as link:
            link.sendall((json.dumps(fields) + '\n').encode())
            answer = json.loads(link.makefile('r').readline())
        if not answer.get('ok'):
            raise Failure('the stand-in refused %s: %s' % (fields.get('cmd'), answer))
        return answer

    def home(self, user, logon_user=None, password=None, port=None):
        """The user's home; the logon file names logon_user, password and port
        when given (a home of its own for each such variation)."""
        home = os.path.join(self.work, user)
        if not os.path.isdir(home):
            os.makedirs(os.path.join(home, 'run'), mode=0o700)
            write_private(os.path.join(home, 'logon'),
                          'user=%s\npassword=%s\nserver=127.0.0.1\nport=%d\n'
                          % (logon_user or user,
                             password or PASSWORDS.get(logon_user or user, 'unused'),
                             port or self.ports['server']))
        return home

    def state_file(self, user):
        return os.path.join(self.home(user), 'state', 'aborted.vxn')

    def kept_send(self, user):
        """The user's kept send record as bytes, its summary-unsaved flag
        cleared: a send whose summary is saved when it ends tells its record
        so, which is the only change a kept send may make to it."""
        with open(self.state_file(user), 'rb') as file:
            record = bytearray(file.read())
        # The tag, four length-prefixed strings, the size, the session and
        # the key-in-e-mail flag come before it.
        offset = 4
        for _ in range(4):
            offset += 4 + int.from_bytes(record[offset:offset + 4], 'big')
        offset += 8 + 4 + 1
        if record[:4] != b'SEND' or offset >= len(record):
            raise Failure('%s\'s state file is not a send record' % user)
        record[offset] = 0
        return bytes(record)

    def start(self, user, arguments, extra_environment=None, folder=None, wrapper=(),
              stderr=None):
        """Starts the program for user; wrapper is a command that runs it
        (strace), ending with the program's path to come; stderr: where
        standard error goes instead of the kept output."""
        home = self.home(user)
        environment = dict(os.environ, VESMAR_HOME=home, XDG_RUNTIME_DIR=os.path.join(home, 'run'),
                           VESMAR_LOGON_FILE=os.path.join(home, 'logon'), VESMAR_HEADLESS='1',
                           QT_QPA_PLATFORM='offscreen')
        environment.update(extra_environment or {})
        if wrapper:
            # A leak check cannot run under ptrace: in the sanitizer build it
            # would end a traced program that ends by itself with status 1.
            asan = environment.get('ASAN_OPTIONS')
            environment['ASAN_OPTIONS'] = (asan + ':' if asan else '') + 'detect_leaks=0'
        output = open(os.path.join(self.work, '%s-%d.out' % (user, len(self.outputs))), 'w+')
        self.outputs.append(output.name)
        process = subprocess.Popen(list(wrapper) + [self.program] + arguments, env=environment,
                                   cwd=folder, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=output if stderr is None else stderr)
        process.output = output
        return process

    @staticmethod
    def finish(process):
        try:
            code = process.wait(DEADLINE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = 'killed at the deadline'
        return code, Bench.lines(process)

    @staticmethod
    def lines(process):
        process.output.flush()
        with open(process.output.name) as file:
            return file.read().splitlines()

    def run(self, user, arguments):
        return self.finish(self.start(user, arguments))

    def wait_for(self, what, condition, process=None):
        def ended():
            return process is not None and process.poll() is not None

        if wait_until(condition, DEADLINE_SECONDS, ended):
            return
        if ended():
            lines = self.lines(process)
            show(lines)
            # What is not the program's own (a sanitizer's report, a library's
            # last words) says why it ended.
            for line in lines:
                if not line.startswith(PROGRAM_NAME + ' '):
                    print(line)
            raise Failure('the program ended (%s) before %s' % (process.returncode, what))
        raise Failure('no %s within %d s' % (what, DEADLINE_SECONDS))

    def media_commands(self, verb):
        return [line for line in self.command(cmd='media_report')['commands']
                if line.split(' ')[0] == verb]

    def media_files(self):
        media = os.path.join(self.server_folder, 'media')
        return [os.path.join(top, name) for top, _, names in os.walk(media) for name in names]

    def secrets_found(self, secrets):
        """Each secret (by what it is, never its value) found in an output or
        log, in any case."""
        files = list(self.outputs)
        logs = [os.path.join(top, name) for top, _, names in os.walk(self.logs) for name in names]
        if not logs:
            return ['the program wrote no log to search']
        files += logs
        files += [os.path.join(self.server_folder, name) for name in os.listdir(self.server_folder)
                  if name.endswith('.log')]
        found = []
        for path in files:
            with open(path, errors='replace') as file:
                text = file.read().lower()
            for what, value in secrets:
                if value.lower() in text:
                    found.append('%s in %s' % (what, os.path.basename(path)))
        return found


def show(lines):
    """The program's own lines about the delivery; none holds a secret."""
    for line in lines:
        if any(mark in line for mark in (': delivery: ', ': error: ', ': question: ',
                                         ': message: ', ': logon failed: ', ': logoff: ')):
            print(line)


def expect_all_threads_ended(lines, who, problems):
    """The cipher's workers and every other thread of ours end before the
    program does."""
    left = [line for line in lines if 'threads still run at exit' in line]
    if left:
        problems.append('%s: %s' % (who, left[0]))


def expect_line(lines, ending, what, problems):
    if not any(line.endswith(ending) for line in lines):
        problems.append('%s: no line ending "%s"' % (what, ending))


def send(bench, source, recipients, extra=()):
    recipients_file = os.path.join(bench.work, 'recipients')
    if not os.path.exists(recipients_file):
        write_private(recipients_file, ', '.join(recipients) + '\n')
    summaries = os.path.join(bench.work, 'summaries')
    os.makedirs(summaries, mode=0o700, exist_ok=True)
    arguments = ['-deliverySource', source, '-deliveryRecipients', recipients_file,
                 '-summaryFolder', summaries] + list(extra)
    return arguments, summaries


def summary_keys(summaries):
    saved = os.listdir(summaries)
    if len(saved) != 1:
        raise Failure('summaries saved: %d, not 1' % len(saved))
    path = os.path.join(summaries, saved[0])
    if os.stat(path).st_mode & 0o077:
        raise Failure('the summary is readable by others')
    with open(path) as file:
        return path, KEY_PATTERN.findall(file.read())


def receive(bench, user, ticket_text=None, ticket_path=None, extra=()):
    home = bench.home(user)
    ticket = os.path.join(home, 'delivery.vxn')
    if ticket_path:
        shutil.copyfile(ticket_path, ticket)
    else:
        write_private(ticket, ticket_text)
    os.chmod(ticket, 0o600)
    download = os.path.join(bench.work, 'received-' + user)
    os.makedirs(download, exist_ok=True)
    return [ticket, '-downloadFolder', download] + list(extra), download


def check_received(lines, code, download, source, who, problems):
    show(lines)
    if code != 0:
        problems.append('%s: the program ended with %s' % (who, code))
    expect_line(lines, 'Delivery received successfully.', who, problems)
    expect_all_threads_ended(lines, who, problems)
    logoffs = [line for line in lines if ': logoff: ' in line]
    if len(logoffs) != 1:
        problems.append('%s: logged off %d times, not once' % (who, len(logoffs)))
    received = os.path.join(download, os.path.basename(source))
    if os.path.isfile(source):
        if not os.path.isfile(received):
            problems.append('%s: the file was not received into the download folder' % who)
        elif not filecmp.cmp(source, received, shallow=False):
            problems.append('%s: the received file differs from the one sent' % who)
    elif not os.path.isdir(received):
        problems.append('%s: nothing was received into the download folder' % who)
    else:
        problems.extend('%s: %s' % (who, p) for p in trees_differ(source, received))


def received_once(bench, user, lines, code, download, source, who, problems):
    """A finished receive: the source whole, the only thing in the download
    folder, and no state left to resume. False (with the problems) otherwise."""
    check_received(lines, code, download, source, who, problems)
    if os.listdir(download) != [os.path.basename(source)]:
        problems.append('%s: the download folder holds %s' % (who, sorted(os.listdir(download))))
    if os.path.exists(bench.state_file(user)):
        problems.append('%s: the state file stays' % who)
    if problems:
        return False
    print('%s: received whole' % who)
    return True


# What a resumed send says when it asks again for a finish asked before the
# stop, whose answer never came.
FINISH_ASKED_AGAIN = 'may e-mail the recipients twice'


def sent_whole(bench, lines, code, problems, who='ann'):
    show(lines)
    if code != 0:
        problems.append('%s: the program ended with %s' % (who, code))
    expect_line(lines, 'Delivery sent successfully.', who, problems)
    expect_all_threads_ended(lines, who, problems)
    stored = [os.path.basename(path) for path in bench.media_files()]
    if not stored:
        problems.append('the media server holds nothing')
    unfinished = [name for name in stored if name.endswith('.inc')]
    if unfinished:
        problems.append('files left unfinished on the media server: %d' % len(unfinished))
    # Nothing is left to resume: the spool, its catalogue and the labels of
    # the data files go.
    work = os.path.join(bench.home('ann'), 'tmp')
    left = [name for top, _, names in os.walk(work) for name in names
            if name.endswith(('.vsm', '.enc'))]
    if left:
        problems.append('%s: the sent delivery left %s in its work folder' % (who, sorted(left)))


def case_keys(bench, source, problems):
    arguments, summaries = send(bench, source, RECIPIENTS)
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    if problems:
        return []
    summary, keys = summary_keys(summaries)
    if len(keys) != 2 or len(set(keys)) != 2:
        raise Failure('the summary holds %d different keys, not 2' % len(set(keys)))
    # The first key, in the summary as sent; the second alone in a ticket.
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), source, 'bob (first key)', problems)
    arguments, download = receive(bench, 'carol', ticket_text=keys[1] + '\n')
    code, lines = bench.run('carol', arguments)
    check_received(lines, code, download, source, 'carol (second key)', problems)
    # One character of the recipient part changed: a key the server never
    # gave out.
    wrong = ('b' if keys[0][3] != 'b' else 'c').join((keys[0][:3], keys[0][4:]))
    arguments, download = receive(bench, 'dave', ticket_text=wrong + '\n')
    code, lines = bench.run('dave', arguments)
    show(lines)
    expect_failure(lines, code, 3, REFUSED_KEY, 'dave (wrong key)', problems)
    if any('received successfully' in line for line in lines):
        problems.append('dave (wrong key): the receive reported success')
    if os.listdir(download):
        problems.append('dave (wrong key): something was written into the download folder')
    return keys + [wrong]


def receive_folder(bench, user):
    return os.path.join(bench.work, 'received-' + user)


def hang_next_transfer(bench):
    """The next data connection moves nothing either way: a transfer hangs
    in it."""
    bench.command(cmd='media_faults', stall_data=True)


def start_hung_send(bench, source):
    """ann's send of source to one recipient, started with its upload
    hanging, once its state file is saved: the process and the summary
    folder, with the arguments that started it."""
    hang_next_transfer(bench)
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('upload', lambda: bench.media_commands('STOR') and
                   os.path.exists(bench.state_file('ann')), process)
    return process, summaries, arguments


def start_hung_receive(bench, summary):
    """bob's receive of the summary's ticket, started with its download
    hanging, once its state file is saved: the process and the download
    folder."""
    hang_next_transfer(bench)
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    retrieved = len(bench.media_commands('RETR'))
    process = bench.start('bob', arguments)
    bench.wait_for('download', lambda: len(bench.media_commands('RETR')) > retrieved and
                   os.path.exists(bench.state_file('bob')), process)
    return process, download


def media_bytes(bench, direction):
    return bench.command(cmd='media_report')[direction]


def interrupted(bench, process, stop, who, problems):
    """Stops the program: SIGKILL kills it; SIGTERM and SIGINT end it, saying
    that the delivery is kept for -autoResume, with status 4. Either way the
    state file stays."""
    process.send_signal(stop)
    if stop == signal.SIGKILL:
        process.wait()
        show(bench.lines(process))
    else:
        code, lines = bench.finish(process)
        show(lines)
        if code != 4:
            problems.append('%s: ended by %s with %s, not 4' % (who, stop.name, code))
        if not any(': error: ' in line and '-autoResume' in line for line in lines):
            problems.append('%s: no line says the delivery is kept for -autoResume' % who)
    if not os.path.exists(bench.state_file(who)):
        raise Failure('%s: the stopped delivery left no state file' % who)
    print('%s stopped by %s; the state file stays' % (who, stop.name))


def case_resume(bench, source, problems, stops=(signal.SIGKILL, signal.SIGKILL)):
    # The send: stopped while its first upload hangs.
    process, summaries, arguments = start_hung_send(bench, source)
    interrupted(bench, process, stops[0], 'ann', problems)
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    if os.path.exists(bench.state_file('ann')):
        problems.append('ann (resumed): the state file stays after the send')
    # The interrupted transfer never stored a byte: nothing may travel twice.
    stored = sum(os.path.getsize(path) for path in bench.media_files())
    moved = media_bytes(bench, 'stored_bytes')
    if moved != stored:
        problems.append('the media server took %d bytes for %d stored' % (moved, stored))
    if problems:
        return []
    summary, keys = summary_keys(summaries)

    # The receive: stopped while its download hangs.
    process, download = start_hung_receive(bench, summary)
    interrupted(bench, process, stops[1], 'bob', problems)
    code, lines = bench.run('bob', ['-autoResume'])
    check_received(lines, code, download, source, 'bob (resumed)', problems)
    if os.path.exists(bench.state_file('bob')):
        problems.append('bob (resumed): the state file stays after the receive')
    return keys


SPOOL_NAME = 'take_spool.vxsf'


def received_whole(bench, summaries, source, problems, who):
    """bob receives what the summary names: the folder equals the source."""
    if problems:
        return []
    summary, keys = summary_keys(summaries)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), source, who, problems)
    return keys


def spool_upload_begun(bench):
    """The spool, the last file of a send, is on its way: every large file
    before it went whole."""
    return any(line.split(' ')[-1] == SPOOL_NAME + '.inc'
               for line in bench.media_commands('STOR') + bench.media_commands('APPE'))


def send_killed_under_the_spool(bench, source, problems):
    """ann's send to bob, killed (SIGKILL) while its spool uploads, held after
    its first 2000 bytes. Its summary folder."""
    bench.command(cmd='media_faults', cut_data_after=2000, cut_file=SPOOL_NAME + '.inc',
                  hang_at_cut=True)
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the spool upload', lambda: spool_upload_begun(bench) and
                   os.path.exists(bench.state_file('ann')), process)
    interrupted(bench, process, signal.SIGKILL, 'ann', problems)
    return summaries


def case_relative_source(bench, source, problems):
    """ann's send names its source relative to the folder it starts in, and
    is killed while its upload hangs; -autoResume started from another folder
    finishes it; bob's receive into a folder named so, killed and resumed
    from another folder too, ends equal to the source in that folder."""
    hang_next_transfer(bench)
    arguments, summaries = send(bench, os.path.basename(source), RECIPIENTS[:1])
    process = bench.start('ann', arguments, folder=os.path.dirname(source))
    bench.wait_for('upload', lambda: bench.media_commands('STOR') and
                   os.path.exists(bench.state_file('ann')), process)
    interrupted(bench, process, signal.SIGKILL, 'ann', problems)
    elsewhere = os.path.join(bench.work, 'elsewhere')
    os.makedirs(elsewhere)
    code, lines = bench.finish(bench.start('ann', ['-autoResume', '-summaryFolder', summaries],
                                           folder=elsewhere))
    sent_whole(bench, lines, code, problems, 'ann (resumed elsewhere)')
    if problems:
        return []
    # The same for a receive into a folder named relative to where it starts.
    summary, keys = summary_keys(summaries)
    hang_next_transfer(bench)
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    arguments[arguments.index('-downloadFolder') + 1] = os.path.basename(download)
    retrieved = len(bench.media_commands('RETR'))
    process = bench.start('bob', arguments, folder=os.path.dirname(download))
    bench.wait_for('download', lambda: len(bench.media_commands('RETR')) > retrieved and
                   os.path.exists(bench.state_file('bob')), process)
    interrupted(bench, process, signal.SIGKILL, 'bob', problems)
    bench.command(cmd='media_faults')
    code, lines = bench.finish(bench.start('bob', ['-autoResume'], folder=elsewhere))
    check_received(lines, code, download, source, 'bob (resumed elsewhere)', problems)
    return keys


def case_spool_killed(bench, source, problems):
    """ann's program is killed while the spool uploads, after its large files
    were stored whole; -autoResume finishes the send and bob receives it
    equal to the source."""
    summaries = send_killed_under_the_spool(bench, source, problems)
    print('ann killed while the spool uploads')
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    return received_whole(bench, summaries, source, problems, 'bob')


def case_spool_killed_file_lost(bench, source, problems):
    """ann's program is killed while the spool uploads; then the media server
    loses big.bin, which has meanwhile shrunk to travel inside the spool. The
    resume stores it again and sends the rewritten spool from its start, never
    after the old spool's bytes, and bob receives the folder as it now is."""
    summaries = send_killed_under_the_spool(bench, source, problems)
    bench.command(cmd='media_faults')
    path = os.path.join(source, 'big.bin')
    stored = {os.path.basename(found): found for found in bench.media_files()}
    lost = stored.get(data_name(path) + '.inc')
    if not lost:
        raise Failure('big.bin was not stored whole before the kill')
    os.remove(lost)
    with open(path, 'wb') as file:
        file.write(os.urandom(3000))
    print('ann killed under the spool; the server lost big.bin, which then shrank')
    return resumed_and_received(bench, summaries, source, problems, 'spool rewritten')


def case_commit_killed(bench, source, problems):
    """ann's program is killed while it awaits the answer to its commit (the
    server applied it); -autoResume finishes the send and bob receives it
    equal to the source."""
    bench.command(cmd='commit_answers', withhold=-1)
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    committed = os.path.join(bench.server_folder, 'devserver.log')
    bench.wait_for('the commit', lambda: 'committed' in open(committed).read(), process)
    process.send_signal(signal.SIGKILL)
    process.wait()
    show(bench.lines(process))
    print('ann killed while the answer to its commit is awaited')
    bench.command(cmd='commit_answers', withhold=0)
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    return received_whole(bench, summaries, source, problems, 'bob')


def case_finish_lost(bench, source, problems):
    """ann's finish request goes out on a live link but the server never
    carries it out (the link broke first), and ann is killed while she awaits
    its answer: the server knows no recipient, so nobody could receive the
    delivery. The resumed send asks again, saying the recipients may be told
    twice, and bob receives it."""
    bench.command(cmd='next_answer', type=FINISH_DELIVERY_REQUEST, action='lose')
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    asked = bench.state_file('ann') + '.finish-asked'
    bench.wait_for('the finish request', lambda: os.path.exists(asked), process)
    interrupted(bench, process, signal.SIGKILL, 'ann', problems)
    bench.command(cmd='forget_answers')
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    finished = bench.command(cmd='deliveries')['deliveries'][-1]['finished']
    if finished != 1:
        problems.append('ann (resumed): the server finished the delivery %d times, not once'
                        % finished)
    if not any(FINISH_ASKED_AGAIN in line for line in lines):
        problems.append('ann (resumed): no line saying the recipients may be told twice')
    if os.path.exists(bench.state_file('ann')) or os.path.exists(asked):
        problems.append('ann (resumed): the state file or its finish mark stays')
    return received_whole(bench, summaries, source, problems, 'bob')


def data_name(path):
    """The name a large file is stored under on the media server: the digest
    of its path, written as a ticket is."""
    digest = hashlib.md5(path.encode()).digest()
    return ''.join('%08x' % struct.unpack('<I', digest[i:i + 4])[0] for i in range(0, 16, 4))


def upload_begun(bench, name):
    return any(line.split(' ')[-1] == name
               for line in bench.media_commands('STOR') + bench.media_commands('APPE'))


def case_killed_at_each_point(bench, source, problems):
    """ann's send is stopped at each point: while its second large file
    uploads (the first stored whole), while the progress weights or the
    spool upload, and while the answer to its commit or to its finish (which
    the server carried out) is awaited; by SIGKILL,
    SIGTERM or SIGINT. Each time the state file stays, -autoResume finishes
    the send and bob receives a folder equal to the source."""
    later = data_name(os.path.join(source, 'riff.wav')) + '.inc'
    committed = os.path.join(bench.server_folder, 'devserver.log')

    def uploading(name):
        return lambda: upload_begun(bench, name)

    def hang_upload(name, after=2000):
        return lambda: bench.command(cmd='media_faults', cut_data_after=after, cut_file=name,
                                     hang_at_cut=True)

    def withhold_commit():
        bench.command(cmd='commit_answers', withhold=-1)

    def commit_count():
        with open(committed) as file:
            return file.read().count('committed')

    # The server finished the delivery (its recipients are told); only its
    # answer is held.
    finishes = []

    def withhold_finish():
        finishes.append(held_types(bench).count(FINISH_DELIVERY_REQUEST))
        bench.command(cmd='next_answer', type=FINISH_DELIVERY_REQUEST, action='withhold')

    def finish_awaited():
        return held_types(bench).count(FINISH_DELIVERY_REQUEST) > finishes[-1]

    points = [('a later large file', hang_upload(later), uploading(later), signal.SIGKILL),
              ('a later large file', hang_upload(later), uploading(later), signal.SIGTERM),
              ('the weights', hang_upload('ilikethedevil', 8), uploading('ilikethedevil'),
               signal.SIGKILL),
              ('the spool', hang_upload(SPOOL_NAME + '.inc'), uploading(SPOOL_NAME + '.inc'),
               signal.SIGINT),
              ('the commit', withhold_commit, None, signal.SIGTERM),
              ('the finish', withhold_finish, finish_awaited, signal.SIGKILL)]
    keys = []
    for who, arrange, begun, stop in points:
        commits = commit_count()
        if begun is None:
            begun = lambda: commit_count() > commits  # noqa: E731
        arrange()
        arguments, summaries = send(bench, source, RECIPIENTS[:1])
        process = bench.start('ann', arguments)
        bench.wait_for('the upload of %s' % who,
                       lambda: begun() and os.path.exists(bench.state_file('ann')), process)
        interrupted(bench, process, stop, 'ann', problems)
        bench.command(cmd='media_faults')
        bench.command(cmd='commit_answers', withhold=0)
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        sent_whole(bench, lines, code, problems, 'ann (under %s, resumed)' % who)
        if os.path.exists(bench.state_file('ann')):
            problems.append('ann (under %s): the state file stays after the send' % who)
        # Each finish tells every recipient. Whether a finish whose answer
        # never came was carried out cannot be known here, and one lost
        # leaves the delivery unreceivable: it is asked again, saying that
        # the recipients may be told twice; any other is asked once.
        finished = bench.command(cmd='deliveries')['deliveries'][-1]['finished']
        again = any(FINISH_ASKED_AGAIN in line for line in lines)
        if who == 'the finish' and (finished != 2 or not again):
            problems.append('ann (under %s): finished %d times, %s' % (
                who, finished, 'saying so' if again else 'not saying it asked again'))
        elif who != 'the finish' and (finished != 1 or again):
            problems.append('ann (under %s): the delivery was finished %d times, not once'
                            % (who, finished))
        keys += received_whole(bench, summaries, source, problems, 'bob (%s)' % who)
        if problems:
            return keys
        # The next round's summary and receive start afresh.
        for name in os.listdir(summaries):
            os.remove(os.path.join(summaries, name))
        os.remove(os.path.join(bench.home('bob'), 'delivery.vxn'))
        shutil.rmtree(receive_folder(bench, 'bob'))
    return keys


def add_large_files(source):
    """Two more files that travel on their own beside big.bin and riff.wav:
    one zlib codes, one of random bytes that goes as it is; four in all."""
    with open(os.path.join(source, 'sub', 'loop.bin'), 'wb') as file:
        # Half random: zlib codes it to far more than its cut point.
        file.write(bytes(b & 0x0F for b in os.urandom(200000)))
    with open(os.path.join(source, 'sub', 'deeper', 'noise.bin'), 'wb') as file:
        file.write(os.urandom(150000))
    return [os.path.join(source, name) for name in
            ('big.bin', 'riff.wav', os.path.join('sub', 'loop.bin'),
             os.path.join('sub', 'deeper', 'noise.bin'))]


def transfers_since(bench, first):
    """The data names each STOR or APPE from the first'th media command on
    opened, in order, without ".inc"."""
    commands = bench.command(cmd='media_report')['commands'][first:]
    return [line.split(' ')[-1].replace('.inc', '') for line in commands
            if line.split(' ')[0] in ('STOR', 'APPE')]


def kill_ann_under(bench, arguments, name, shown, problems):
    """Starts ann's send with arguments, holds the upload of the data file
    name (the source file shown) after its first 2000 bytes and kills ann
    (SIGKILL) there. The media server's count of commands before the start."""
    first = len(bench.command(cmd='media_report')['commands'])
    bench.command(cmd='media_faults', cut_data_after=2000, cut_file=name + '.inc',
                  hang_at_cut=True)
    process = bench.start('ann', arguments)
    bench.wait_for('the upload of %s' % shown,
                   lambda: name in transfers_since(bench, first) and
                   os.path.exists(bench.state_file('ann')), process)
    interrupted(bench, process, signal.SIGKILL, 'ann', problems)
    return first


def case_many_large_killed(bench, source, problems):
    """ann's send of a folder with four large files is killed while each of
    them uploads in turn, so that none, one, two or three went whole before
    (in the order the folder is walked); each time -autoResume finishes the
    send without sending again a file stored whole, and bob receives a
    folder equal to the source."""
    # Every large file must still hold more than the cut point once coded,
    # or its upload ends before the kill: the source's own big.bin and
    # riff.wav code to a few hundred bytes.
    with open(os.path.join(source, 'big.bin'), 'wb') as file:
        file.write(bytes(b & 0x0F for b in os.urandom(300000)))
    write_wave(os.path.join(source, 'riff.wav'), os.urandom(176400))
    names = {data_name(path): os.path.relpath(path, source) for path in add_large_files(source)}
    # Each large file's place in the order the folder is walked.
    walked = {}
    keys = []
    for killed, shown in sorted(names.items(), key=lambda item: item[1]):
        arguments, summaries = send(bench, source, RECIPIENTS[:1])
        first = kill_ann_under(bench, arguments, killed, shown, problems)
        before = transfers_since(bench, first)
        stored_whole = before[:before.index(killed)]
        print('ann killed under %s, %d large files stored whole before it'
              % (shown, len(stored_whole)))
        walked[killed] = len(stored_whole)
        bench.command(cmd='media_faults')
        resumed_from = len(bench.command(cmd='media_report')['commands'])
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        sent_whole(bench, lines, code, problems, 'ann (killed under %s, resumed)' % shown)
        again = [names.get(name, name) for name in transfers_since(bench, resumed_from)
                 if name in stored_whole]
        if again:
            problems.append('ann (killed under %s): the resume sent again %s, stored whole'
                            % (shown, ', '.join(again)))
        keys += received_whole(bench, summaries, source, problems,
                               'bob (ann killed under %s)' % shown)
        if problems:
            return keys
        forget_round(bench, summaries)
    # One send killed under each of its later large files in turn, each
    # resume killed under the next, the last resume left to finish.
    order = [name for name, _ in sorted(walked.items(), key=lambda item: item[1])]
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    for killed in order[1:]:
        kill_ann_under(bench, arguments, killed, names[killed], problems)
        bench.command(cmd='media_faults')
        arguments = ['-autoResume', '-summaryFolder', summaries]
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems, 'ann (killed in turn, resumed)')
    keys += received_whole(bench, summaries, source, problems, 'bob (ann killed in turn)')
    return keys


def killed_with_large_files_stored(bench, source):
    """ann's send killed (SIGKILL) while its progress weights upload: every
    large file went whole before. The summary folder."""
    bench.command(cmd='media_faults', cut_data_after=8, cut_file='ilikethedevil',
                  hang_at_cut=True)
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the upload of the weights',
                   lambda: upload_begun(bench, 'ilikethedevil') and
                   os.path.exists(bench.state_file('ann')), process)
    process.send_signal(signal.SIGKILL)
    process.wait()
    bench.command(cmd='media_faults')
    return summaries


def resumed_and_received(bench, summaries, expected, problems, who):
    """-autoResume finishes ann's send; bob receives a folder equal to
    expected."""
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (%s, resumed)' % who)
    if problems:
        return []
    summary, keys = summary_keys(summaries)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    download = receive_folder(bench, 'bob')
    check_received(lines, code, download, expected, 'bob (%s)' % who, problems)
    return keys


def case_source_shrunk(bench, source, problems):
    """ann's send is killed after its large files went whole; then one of
    them shrinks below the size of a file that travels on its own, and
    another is removed. The resume still names both to the server as
    stored, and bob receives them as they were sent."""
    add_large_files(source)
    sent = os.path.join(bench.work, 'as sent', os.path.basename(source))
    shutil.copytree(source, sent)
    summaries = killed_with_large_files_stored(bench, source)
    with open(os.path.join(source, 'big.bin'), 'wb') as file:
        file.write(b'now small')
    os.remove(os.path.join(source, 'sub', 'loop.bin'))
    print('ann killed under the weights; big.bin shrunk and sub/loop.bin removed')
    return resumed_and_received(bench, summaries, sent, problems, 'sources changed')


def case_stored_gone(bench, source, problems):
    """ann's send is killed after its large files went whole; then the
    media server loses one of them and holds another cut short. The resume
    stores both again instead of counting them sent, and bob receives a
    folder equal to the source."""
    add_large_files(source)
    summaries = killed_with_large_files_stored(bench, source)
    stored = {os.path.basename(path): path for path in bench.media_files()}
    lost = stored.get(data_name(os.path.join(source, 'big.bin')) + '.inc')
    cut = stored.get(data_name(os.path.join(source, 'riff.wav')) + '.inc')
    if not lost or not cut:
        raise Failure('the large files were not stored whole before the kill')
    os.remove(lost)
    with open(cut, 'r+b') as file:
        file.truncate(os.path.getsize(cut) - 1000)
    print('ann killed under the weights; the server lost big.bin and cut riff.wav short')
    return resumed_and_received(bench, summaries, source, problems, 'stored files lost')


def case_changed_midfile(bench, source, problems):
    """ann's send is killed while a large file uploads, part of it stored;
    then that file is written anew, of the same size, and in some rounds its
    modification time is set back as tag editors do. The resume sends what
    the file now holds from its start, never the new bytes after the old
    ones, and bob receives the folder as it now is: for a file that goes as
    it is and for one zlib codes."""
    keys = []
    for changed, retimed in ((os.path.join('sub', 'deeper', 'noise.bin'), False),
                             (os.path.join('sub', 'loop.bin'), False),
                             (os.path.join('sub', 'deeper', 'noise.bin'), True),
                             (os.path.join('sub', 'loop.bin'), True)):
        add_large_files(source)
        path = os.path.join(source, changed)
        name = data_name(path)
        arguments, summaries = send(bench, source, RECIPIENTS[:1])
        kill_ann_under(bench, arguments, name, changed, problems)
        bench.command(cmd='media_faults')
        before = os.stat(path)
        with open(path, 'wb') as file:
            file.write(bytes(b & 0x0F for b in os.urandom(before.st_size)) if 'loop' in changed
                       else os.urandom(before.st_size))
        if retimed:
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        print('ann killed under %s, which was then written anew%s'
              % (changed, ', its time set back' if retimed else ''))
        keys += resumed_and_received(bench, summaries, source, problems,
                                     '%s changed midway' % changed)
        if problems:
            return keys
        forget_round(bench, summaries)
    return keys


def case_kind_changed(bench, source, problems):
    """ann's send is killed while its first file uploads; then a file not yet sent
    becomes a folder or a pipe, or an empty folder becomes a file. The resume
    fails naming it (status 4), rather than sending an empty folder or file
    in its place, and a file that became a link to one outside the source
    too, rather than sending what the link names; each keeps the delivery: with the file put back, the next
    -autoResume finishes it and bob receives it whole."""
    keys = []

    def to_folder(path):
        os.makedirs(os.path.join(path, 'inner'))

    def to_pipe(path):
        os.mkfifo(path)

    def to_link(path):
        # A private file outside the source, of the same size: what the link
        # names would travel in the file's place.
        outside = os.path.join(bench.work, 'outside-secret')
        with open(outside, 'wb') as file:
            file.write(b's' * os.path.getsize(kept))
        os.symlink(outside, path)

    def to_file(path):
        os.rmdir(path)
        with open(path, 'w') as file:
            file.write('now a file\n')

    for number, (changed, change, said) in enumerate(((os.path.join('sub', 'x.dat'), to_folder,
                                                      'no longer a file'),
                                                     (os.path.join('sub', 'x.dat'), to_pipe,
                                                      'no longer a file'),
                                                     (os.path.join('sub', 'x.dat'), to_link,
                                                      'no longer a file'),
                                                     ('empty folder', to_file,
                                                      'no longer a folder'))):
        take = os.path.join(bench.work, 'kind-%d' % number, 'take')
        shutil.copytree(source, take)
        # Random, so that it goes as it is and is held at its cut; first in
        # the catalogue, so that nothing after it was sent.
        first = os.path.join(take, 'a noise.bin')
        with open(first, 'wb') as file:
            file.write(os.urandom(150000))
        arguments, summaries = send(bench, take, RECIPIENTS[:1])
        kill_ann_under(bench, arguments, data_name(first), 'a noise.bin', problems)
        bench.command(cmd='media_faults')
        path = os.path.join(take, changed)
        # A file's bytes are kept aside to be put back.
        kept = os.path.join(bench.work, 'kept-%d' % number)
        if os.path.isfile(path):
            shutil.move(path, kept)
        change(path)
        who = 'ann (%s, then %s)' % (changed, said)
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        expect_failure(lines, code, 4, '"%s"' % changed, who, problems)
        if not any(said in line for line in lines if ': error: ' in line):
            problems.append('%s: no failure line says "%s"' % (who, said))
        if not os.path.exists(bench.state_file('ann')):
            problems.append('%s: the state file is gone' % who)
        if problems:
            return keys
        print('%s: refused by name' % who)
        # Put back as it was packed: the kept delivery goes on.
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
        if os.path.exists(kept):
            shutil.move(kept, path)
        else:
            os.makedirs(path)
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        sent_whole(bench, lines, code, problems, who + ', put back')
        keys += received_whole(bench, summaries, take, problems, 'bob')
        if problems:
            return keys
        forget_round(bench, summaries)
    return keys


def case_stopped_before_the_state(bench, source, problems):
    """ann's send is stopped by SIGTERM while the server holds the answer to
    its create, before anything is kept to resume: the line says nothing is
    kept, with status 4 and no state file. Then bob's receive, stopped while
    its data arrives, is resumed and stopped by SIGINT while the server holds
    the answer to its receive request: the line says the delivery is kept,
    and the state file stays for the next -autoResume, which finishes it."""
    bench.command(cmd='next_answer', type=CREATE_DELIVERY_REQUEST, action='withhold')
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the create', lambda: CREATE_DELIVERY_REQUEST in held_types(bench), process)
    process.send_signal(signal.SIGTERM)
    code, lines = bench.finish(process)
    show(lines)
    bench.command(cmd='forget_answers')
    if code != 4:
        problems.append('ann (stopped awaiting the create): ended with %s, not 4' % code)
    errors = [line for line in lines if ': error: ' in line]
    if not any('nothing is kept' in line for line in errors):
        problems.append('ann (stopped awaiting the create): no line says nothing is kept')
    if any('-autoResume' in line or 'resumes' in line for line in errors):
        problems.append('ann (stopped awaiting the create): a line promises a resume')
    if os.path.exists(bench.state_file('ann')):
        problems.append('ann (stopped awaiting the create): a state file was left')
    for name in os.listdir(summaries):
        os.remove(os.path.join(summaries, name))

    summary, keys = sent_to_one(bench, source, problems) or (None, [])
    if problems:
        return keys
    process, download = start_hung_receive(bench, summary)
    process.send_signal(signal.SIGKILL)
    process.wait()
    bench.command(cmd='media_faults')
    bench.command(cmd='next_answer', type=RECEIVE_DELIVERY_REQUEST, action='withhold')
    process = bench.start('bob', ['-autoResume'])
    bench.wait_for('the receive request', lambda: RECEIVE_DELIVERY_REQUEST in held_types(bench),
                   process)
    interrupted(bench, process, signal.SIGINT, 'bob', problems)
    bench.command(cmd='forget_answers')
    code, lines = bench.run('bob', ['-autoResume'])
    check_received(lines, code, download, source, 'bob (resumed)', problems)
    return keys


def forget_round(bench, summaries):
    """The next round's summary and receive start afresh."""
    for name in os.listdir(summaries):
        os.remove(os.path.join(summaries, name))
    os.remove(os.path.join(bench.home('bob'), 'delivery.vxn'))
    shutil.rmtree(receive_folder(bench, 'bob'))


def interrupted_files(bench, user):
    """The spool and the catalogue an interrupted send of the user kept: the
    catalogue's first entry, after the 24-byte header, is tagged SCRI or
    MARK."""
    kept = [os.path.join(top, name) for top, _, names in os.walk(bench.home(user))
            for name in names if name.endswith('.vsm')]
    catalogues = []
    for path in kept:
        with open(path, 'rb') as file:
            head = file.read(28)
        if head[24:] in (b'SCRI', b'MARK'):
            catalogues.append(path)
    if len(kept) != 2 or len(catalogues) != 1:
        raise Failure('the interrupted send kept %s, not a spool and a catalogue' % kept)
    kept.remove(catalogues[0])
    return kept[0], catalogues[0]


def case_resume_files_gone(bench, source, problems):
    """A resume whose catalogue is gone, is damaged, or whose spool is gone
    says "Unable to resume delivery" with the reason, ends with status 4 and
    keeps the state file; with the files back the resume finishes."""
    process, summaries, arguments = start_hung_send(bench, source)
    process.send_signal(signal.SIGKILL)
    process.wait()
    spool, catalogue = interrupted_files(bench, 'ann')
    kept = {}
    for path in (spool, catalogue):
        with open(path, 'rb') as file:
            kept[path] = file.read()

    def damage(path):
        with open(path, 'r+b') as file:
            file.write(b'\0' * 16)

    for who, path, spoil, reason in (('catalogue gone', catalogue, os.remove, 'gone'),
                                     ('catalogue damaged', catalogue, damage, 'damaged'),
                                     ('spool gone', spool, os.remove, 'gone')):
        spoil(path)
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        expect_failure(lines, code, 4, 'Unable to resume delivery', who, problems)
        if not any('Unable to resume delivery' in line and reason in line for line in lines):
            problems.append('%s: no line says the file is %s' % (who, reason))
        if any('disk space' in line for line in lines):
            problems.append('%s: blamed on the disk' % who)
        if not os.path.exists(bench.state_file('ann')):
            problems.append('%s: the state file is gone' % who)
            return []
        with open(path, 'wb') as file:
            file.write(kept[path])
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed with its files back)')
    return received_whole(bench, summaries, source, problems, 'bob')


def case_summary_lost(bench, source, problems):
    """A resumed send whose summary folder is gone by then: the send is done
    but its summary (with the only copy of the keys) cannot be saved there;
    the run ends non-zero, names where the summary was kept instead, and bob
    receives with the key from it."""
    process, summaries, arguments = start_hung_send(bench, source)
    process.send_signal(signal.SIGKILL)
    process.wait()
    os.rmdir(summaries)
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    show(lines)
    if code == 0:
        problems.append('ann: ended with 0 though the summary was not saved')
    kept = [line.split('it was kept in ', 1)[1] for line in lines
            if ': error: ' in line and 'it was kept in ' in line]
    if not kept or not os.path.isfile(kept[0]):
        problems.append('ann: no failure line names where the summary was kept')
        return []
    if os.stat(kept[0]).st_mode & 0o077:
        problems.append('the kept summary is readable by others')
    os.makedirs(summaries, mode=0o700)
    shutil.copyfile(kept[0], os.path.join(summaries, os.path.basename(kept[0])))
    os.chmod(os.path.join(summaries, os.path.basename(kept[0])), 0o600)
    return received_whole(bench, summaries, source, problems, 'bob')


def saved_summary(lines):
    """The path the run said it saved its summary as, or None."""
    said = [line.split('summary saved as ', 1)[1] for line in lines
            if ': delivery: summary saved as ' in line]
    return said[-1] if said else None


def case_two_summaries(bench, source, problems):
    """Two sends into one summary folder: the first summary stays as it was,
    the second takes the next free name and says which, and both keys are
    received with."""
    first = sent_to_one(bench, source, problems)
    if not first:
        return []
    summary, first_keys = first
    with open(summary, 'rb') as file:
        kept = file.read()
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems, 'ann (second send)')
    second = os.path.join(summaries, 'take Summary 2.txt')
    if saved_summary(lines) != second:
        problems.append('ann (second send): the summary was said saved as %s, not %s'
                        % (saved_summary(lines), second))
    with open(summary, 'rb') as file:
        if file.read() != kept:
            problems.append('the first summary was overwritten')
    if not os.path.isfile(second):
        problems.append('no summary was saved as %s' % second)
    if problems:
        return first_keys
    with open(second) as file:
        second_keys = KEY_PATTERN.findall(file.read())
    if os.stat(second).st_mode & 0o077:
        problems.append('the second summary is readable by others')
    for user, path in (('bob', summary), ('carol', second)):
        code, lines = bench.run(user, receive(bench, user, ticket_path=path)[0])
        check_received(lines, code, receive_folder(bench, user), source, user, problems)
    return first_keys + second_keys


def case_resume_summary(bench, source, problems):
    """A send resumed by -autoResume alone saves its summary where its first
    attempt was told to, or without one in the user's private state folder,
    says where, and bob receives with the key from it."""
    keys = []
    for who, told in (('ann (told a folder)', True), ('ann (told none)', False)):
        hang_next_transfer(bench)
        arguments, summaries = send(bench, source, RECIPIENTS[:1])
        for saved in os.listdir(summaries):
            os.remove(os.path.join(summaries, saved))
        if not told:
            at = arguments.index('-summaryFolder')
            del arguments[at:at + 2]
        process = bench.start('ann', arguments)
        bench.wait_for('upload', lambda: bench.media_commands('STOR') and
                       os.path.exists(bench.state_file('ann')), process)
        process.send_signal(signal.SIGKILL)
        process.wait()
        code, lines = bench.run('ann', ['-autoResume'])
        sent_whole(bench, lines, code, problems, who)
        folder = summaries if told else os.path.dirname(bench.state_file('ann'))
        expected = os.path.join(folder, 'take Summary.txt')
        if saved_summary(lines) != expected:
            problems.append('%s: the summary was said saved as %s, not %s'
                            % (who, saved_summary(lines), expected))
        if not os.path.isfile(expected):
            problems.append('%s: no summary at %s' % (who, expected))
        if problems:
            return keys
        if os.stat(expected).st_mode & 0o077:
            problems.append('%s: the summary is readable by others' % who)
        with open(expected) as file:
            keys += KEY_PATTERN.findall(file.read())
        user = 'bob' if told else 'carol'
        code, lines = bench.run(user, receive(bench, user, ticket_path=expected)[0])
        check_received(lines, code, receive_folder(bench, user), source, user, problems)
        os.remove(expected)
    return keys


def case_new_send_while_kept(bench, source, problems):
    """A new send, a receive, or a start naming nothing, while an interrupted
    send is kept: refused with a line naming the kept delivery and how to resume or
    abandon it, nothing priced, the state file as it was; -autoResume then
    finishes the kept send."""
    other = os.path.join(bench.work, 'other take')
    os.makedirs(other)
    with open(os.path.join(other, 'other.txt'), 'w') as file:
        file.write('another take\n')
    # A delivery sent before, that ann can receive by its key.
    arguments, summaries = send(bench, other, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems, 'ann (an earlier send)')
    if problems:
        return []
    summary, earlier_keys = summary_keys(summaries)
    os.remove(summary)
    process, summaries, arguments = start_hung_send(bench, source)
    process.send_signal(signal.SIGKILL)
    process.wait()
    with open(bench.state_file('ann'), 'rb') as file:
        state = file.read()
    created = len(bench.command(cmd='deliveries')['deliveries'])
    new_send = list(arguments)
    new_send[new_send.index('-deliverySource') + 1] = other
    # A receive would write its own state over the kept send's, keys and all.
    a_receive = receive(bench, 'ann', ticket_text=earlier_keys[0] + '\n')[0]
    for who, line in (('ann (new send)', new_send), ('ann (nothing named)', []),
                      ('ann (a receive)', a_receive)):
        code, lines = bench.run('ann', line)
        show(lines)
        if code not in (2, 5):
            problems.append('%s: the program ended with %s, not 2 or 5' % (who, code))
        said = [l for l in lines if ': error: ' in l]
        if not any('"%s"' % source in l and '-autoResume' in l and bench.state_file('ann') in l
                   for l in said):
            problems.append('%s: no failure line names the kept send of %s, -autoResume and '
                            'its state file' % (who, source))
        if any(': delivery: price ' in l or 'successfully' in l for l in lines):
            problems.append('%s: something was priced or sent' % who)
        if not os.path.exists(bench.state_file('ann')):
            raise Failure('%s: the kept state file is gone' % who)
        with open(bench.state_file('ann'), 'rb') as file:
            if file.read() != state:
                problems.append('%s: the kept state file changed' % who)
    if len(bench.command(cmd='deliveries')['deliveries']) != created:
        problems.append('a delivery was created beside the kept one')
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    if problems:
        return []
    return received_whole(bench, summaries, source, problems, 'bob')


def stored_spools(bench):
    """The spools the media server holds, whole or in part."""
    return [path for path in bench.media_files()
            if not re.fullmatch(r'[0-9a-f]{32}(\.inc)?', os.path.basename(path))
            and os.path.basename(path) != 'ilikethedevil']


def finishes(bench):
    return sum(d['finished'] for d in bench.command(cmd='deliveries')['deliveries'])


def case_full_work_folder(bench, source, problems):
    """ann's private work folder fills while the catalogue, a coded data file
    or the spool is written: each run says the disk is full and ends with
    status 4, uploads no spool and finishes nothing; a delivery already
    created keeps its state, and -autoResume finishes it once there is room
    and bob receives it whole."""
    preload = full_disk_library(bench)
    work = os.path.join(bench.home('ann'), 'tmp')
    os.makedirs(work, mode=0o700, exist_ok=True)
    keys = []
    # No room even for the catalogue; then room that ends at later and later
    # writes of the coded data files and the spool.
    for room in (0, 1500, 40000, 120000, 140000):
        who = 'ann (%d bytes of room)' % room
        for stale in bench.media_files():
            os.remove(stale)
        arguments, summaries = send(bench, source, RECIPIENTS[:1])
        for saved in os.listdir(summaries):
            os.remove(os.path.join(summaries, saved))
        full = dict(LD_PRELOAD=preload, VSM_TEST_FULL_DISK_FOLDER=work,
                    VSM_TEST_FULL_DISK_ROOM=str(room))
        finished = finishes(bench)
        code, lines = bench.finish(bench.start('ann', arguments, full))
        expect_failure(lines, code, 4, 'disk is full', who, problems)
        if stored_spools(bench):
            problems.append('%s: a spool was uploaded: %s' % (who, stored_spools(bench)))
        if finishes(bench) != finished:
            problems.append('%s: the delivery was finished' % who)
        priced = any(': delivery: price ' in line for line in lines)
        if priced != os.path.exists(bench.state_file('ann')):
            problems.append('%s: priced %s, yet a state file %s' %
                            (who, priced, 'stays' if not priced else 'is not kept'))
        if problems:
            return keys
        if not priced:
            print('%s: refused while packing' % who)
            continue
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        sent_whole(bench, lines, code, problems, who + ', resumed with room')
        if problems:
            return keys
        summary, found = summary_keys(summaries)
        keys += found
        user = 'bob%d' % room
        code, lines = bench.run(user, receive(bench, user, ticket_path=summary)[0])
        check_received(lines, code, receive_folder(bench, user), source, user, problems)
    return keys


def case_many_small_files(bench, source, problems):
    """A folder of 70,000 empty files, whose spool holds far more than the
    bytes of its files and the margin a recipient allows beyond them: sent,
    and received whole."""
    take = os.path.join(bench.work, 'many', 'take')
    os.makedirs(take)
    for number in range(70000):
        open(os.path.join(take, 'f%05d' % number), 'w').close()
    sent = sent_to_one(bench, take, problems)
    if not sent:
        return []
    summary, keys = sent
    spool = os.path.getsize(stored_spool(bench))
    if spool <= 10 << 20:
        problems.append('the spool of %d bytes fits the margin alone' % spool)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), take, 'bob', problems)
    return keys


# Seconds ann waits for a media server's reply in the silent case.
MEDIA_REPLY_SECONDS = 2


def case_media_silent(bench, source, problems):
    """A media server that takes every connection and then says nothing, and
    one that takes every upload's data connection and never reads from it:
    the send says what it retries and why while it retries, gives up after a
    bounded number of attempts that got nothing stored, with the reason and
    status 4, and keeps its state file."""
    write_network_prefs(bench.home('ann'), 'mediad_rsp_timeout=%d ' % MEDIA_REPLY_SECONDS)
    for who, faults in (('silent', dict(silent=True)),
                        ('never reading', dict(stall_every_data=True))):
        bench.command(cmd='media_faults', **faults)
        arguments, _ = send(bench, source, RECIPIENTS[:1])
        code, lines = bench.run('ann', arguments)
        expect_failure(lines, code, 4, 'The media server stopped answering', 'ann (%s)' % who,
                       problems)
        retries = [line for line in lines if ': delivery: Retrying (' in line]
        if not retries:
            problems.append('ann (%s): no line said what was retried' % who)
        if any('no reason given' in line for line in retries):
            problems.append('ann (%s): a retry gave no reason: %s' % (who, retries[0]))
        if len(retries) > 3:
            problems.append('ann (%s): %d retries, not a bounded few' % (who, len(retries)))
        if not os.path.exists(bench.state_file('ann')):
            problems.append('ann (%s): the state file is gone' % who)
        os.remove(bench.state_file('ann'))
    return []


def case_weights_lost(bench, source, problems):
    """The progress-weights file cut short on the media server, then gone:
    the weights only drive the progress, so each receive says so in its log
    and goes on, equal to the source."""
    arguments, summaries = send(bench, source, RECIPIENTS)
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    if problems:
        return []
    _, keys = summary_keys(summaries)
    weights = [path for path in bench.media_files() if os.path.basename(path) == 'ilikethedevil']
    if len(weights) != 1:
        raise Failure('the media server holds %d progress-weights files, not 1' % len(weights))

    def cut(path):
        with open(path, 'r+b') as file:
            file.truncate(13)

    for who, key, lose in (('bob (weights cut)', keys[0], cut),
                           ('carol (weights gone)', keys[1], os.remove)):
        lose(weights[0])
        user = who.split()[0]
        said = log_count(bench, NO_WEIGHTS_LOGGED)
        arguments, download = receive(bench, user, ticket_text=key + '\n')
        code, lines = bench.run(user, arguments)
        check_received(lines, code, download, source, who, problems)
        if log_count(bench, NO_WEIGHTS_LOGGED) == said:
            problems.append('%s: no log line says the weights could not be had' % who)
    return keys


def retries_said(lines, who, problems):
    """The receive's retry lines; each must say what it retries and why."""
    retries = [line for line in lines if ': delivery: Retrying (' in line]
    for line in retries:
        if 'no reason given' in line or ' of the ' not in line:
            problems.append('%s: a retry does not say what and why: %s' % (who, line))
    return retries


def case_receive_stalled(bench, source, problems):
    """A media server that sends part of the spool and then nothing, once:
    the receive says what it retries and why, and finishes. One that sends
    nothing on any data connection: the receive names each retry, and ends
    after the retries the preferences allow, with status 4."""
    arguments, summaries = send(bench, source, RECIPIENTS)
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    if problems:
        return []
    _, keys = summary_keys(summaries)
    for user in ('bob', 'carol'):
        write_network_prefs(bench.home(user), 'rcv_timeout=2 ftp_retries=2 ')

    bench.command(cmd='media_faults', cut_data_after=2000, cut_file=SPOOL_NAME,
                  cut_direction='retrieve', hang_at_cut=True)
    arguments, download = receive(bench, 'bob', ticket_text=keys[0] + '\n')
    code, lines = bench.run('bob', arguments)
    check_received(lines, code, download, source, 'bob (stalled once)', problems)
    retries = retries_said(lines, 'bob (stalled once)', problems)
    if len(retries) != 1:
        problems.append('bob (stalled once): %d retry lines, not 1' % len(retries))

    bench.command(cmd='media_faults', stall_every_data=True)
    arguments, download = receive(bench, 'carol', ticket_text=keys[1] + '\n')
    weights_asked = len(bench.media_commands('RETR'))
    code, lines = bench.run('carol', arguments)
    expect_failure(lines, code, 4, 'The delivery download has failed', 'carol (stalled)',
                   problems)
    retries = retries_said(lines, 'carol (stalled)', problems)
    if len(retries) != 2:
        problems.append('carol (stalled): %d retry lines, not the 2 allowed' % len(retries))
    # The weights only drive the progress: asked for once, not by each retry.
    weights_asked = [line for line in bench.media_commands('RETR')[weights_asked:]
                     if line.split(' ', 1)[-1] == 'ilikethedevil']
    if len(weights_asked) != 1:
        problems.append('carol (stalled): the progress weights were asked for %d times, not once'
                        % len(weights_asked))
    bench.command(cmd='media_faults')
    return keys


def case_spool_cut(bench, source, problems):
    """The link to the media server is cut once while the spool uploads,
    after the large files were stored whole: the send retries and finishes
    in the same run, and bob receives it equal to the source."""
    bench.command(cmd='media_faults', cut_data_after=2000, cut_file=SPOOL_NAME + '.inc')
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems, 'ann (cut under the spool)')
    spool_sends = [line for line in bench.media_commands('STOR') + bench.media_commands('APPE')
                   if line.endswith(' ' + SPOOL_NAME + '.inc')]
    if len(spool_sends) < 2:
        problems.append('ann (cut under the spool): the spool went in one piece; no cut')
    return received_whole(bench, summaries, source, problems, 'bob')


def case_cancel(bench, source, problems):
    process, summaries, arguments = start_hung_send(bench, source)

    def said(ending, count):
        return lambda: any(line.endswith(ending) for line in bench.lines(process)[count:])

    # Cancelled while paused: the pause must not hold the log-off.
    for name, ending in ((signal.SIGUSR1, 'delivery: Paused'),
                         (signal.SIGUSR1, 'delivery: Resumed'),
                         (signal.SIGUSR1, 'delivery: Paused'),
                         (signal.SIGUSR2, 'delivery: Cancelled')):
        count = len(bench.lines(process))
        process.send_signal(name)
        bench.wait_for('"%s"' % ending, said(ending, count), process)
    code, lines = bench.finish(process)
    show(lines)
    # Cancelled is not done: a script must not take it for a sent delivery.
    if code != 4:
        problems.append('ann: the cancelled program ended with %s, not 4' % code)
    expect_line(lines, CANCEL_QUESTION + ' (answered Yes)', 'ann (cancel)', problems)
    if any('sent successfully' in line for line in lines):
        problems.append('ann (cancel): the send reported success')
    if os.path.exists(bench.state_file('ann')):
        problems.append('ann (cancel): the state file stays after the cancel')
    try:
        return summary_keys(summaries)[1]
    except Failure:
        return []


NO_WEIGHTS_LOGGED = "Couldn't retrieve ilikethedevil file"


def log_count(bench, text):
    """How often the text occurs in the program's logs."""
    logs = [os.path.join(top, name) for top, _, names in os.walk(bench.logs) for name in names]
    count = 0
    for path in logs:
        with open(path, errors='replace') as file:
            count += file.read().count(text)
    return count


def log_says(bench, text):
    logs = [os.path.join(top, name) for top, _, names in os.walk(bench.logs) for name in names]
    for path in logs:
        with open(path, errors='replace') as file:
            if text in file.read():
                return True
    return False


def case_pause(bench, source, problems):
    # Paused while the server holds the create's answer: the upload it would
    # start must wait for the resume.
    bench.command(cmd='next_answer', type=CREATE_DELIVERY_REQUEST, action='withhold')
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the create', lambda: bench.command(cmd='deliveries')['deliveries'], process)
    count = len(bench.lines(process))
    process.send_signal(signal.SIGUSR1)
    bench.wait_for('"Paused"', lambda: any(line.endswith('delivery: Paused')
                                           for line in bench.lines(process)[count:]), process)
    bench.command(cmd='release', type=CREATE_DELIVERY_REQUEST)
    bench.wait_for('the answer held by the pause',
                   lambda: log_says(bench, 'Waiting on pause event'), process)
    if bench.media_commands('STOR') or media_bytes(bench, 'stored_bytes'):
        problems.append('ann (paused): the upload began while paused')
    count = len(bench.lines(process))
    process.send_signal(signal.SIGUSR1)
    bench.wait_for('"Resumed"', lambda: any(line.endswith('delivery: Resumed')
                                            for line in bench.lines(process)[count:]), process)
    code, lines = bench.finish(process)
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    delivered = bench.command(cmd='deliveries')['deliveries']
    if [d['finished'] for d in delivered] != [1]:
        problems.append('ann (resumed): the delivery was not finished once')
    return summary_keys(summaries)[1]


def case_grown(bench, source, problems):
    """Files written after the price, past the allowance: the send stops."""
    grown = os.path.join(bench.work, 'grown take')
    os.makedirs(grown)
    names = ['take %03d.txt' % i for i in range(100)]
    for name in names:
        open(os.path.join(grown, name), 'w').close()
    bench.command(cmd='next_answer', type=CREATE_DELIVERY_REQUEST, action='withhold')
    arguments, summaries = send(bench, grown, RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the create', lambda: bench.command(cmd='deliveries')['deliveries'], process)
    # Each stays small enough to travel inside the spool.
    for name in names:
        with open(os.path.join(grown, name), 'wb') as file:
            file.write(os.urandom(110000))
    bench.command(cmd='release', type=CREATE_DELIVERY_REQUEST)
    runs = [('ann', bench.finish(process))]
    if os.path.exists(bench.state_file('ann')):
        runs.append(('ann (resumed)', bench.run('ann', ['-autoResume', '-summaryFolder',
                                                        summaries])))
    for who, (code, lines) in runs:
        show(lines)
        expect_failure(lines, code, 4, 'the source folder has been modified', who, problems)
        if any('successfully' in line for line in lines):
            problems.append('%s: the grown delivery was reported sent' % who)
    if any(d['finished'] for d in bench.command(cmd='deliveries')['deliveries']):
        problems.append('the grown delivery was finished')
    if any(line.endswith('_spool.vxsf.inc')
           for line in bench.media_commands('STOR') + bench.media_commands('APPE')):
        problems.append('the spool of the grown delivery was uploaded')
    return []


def case_reused_name(bench, source, problems):
    """A new send after a restarted stand-in never continues the abandoned
    send's part of a file stored under the same name."""
    # Random bytes go as they are: part of them is stored when ann is killed.
    noise = os.path.join(source, 'noise.bin')
    with open(noise, 'wb') as file:
        file.write(os.urandom(400000))
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    kill_ann_under(bench, arguments, data_name(noise), 'noise.bin', problems)
    bench.restart_stand_in()
    print('the stand-in was started again; the kept send is abandoned')
    # Abandoned with its spool and catalogue; the coded data and its label
    # stay in the work folder, as a declined resume leaves them.
    os.remove(bench.state_file('ann'))
    work = os.path.join(bench.home('ann'), 'tmp')
    for top, _, names in os.walk(work):
        for name in names:
            if name.endswith('.vsm'):
                os.remove(os.path.join(top, name))
    for name in os.listdir(summaries):
        os.remove(os.path.join(summaries, name))
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems, 'ann (the new send)')
    return received_whole(bench, summaries, source, problems, 'bob')


def closed_port():
    """A loopback port nothing listens on."""
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def expect_failure(lines, code, status, text, who, problems):
    """The run ended with the status and a failure line holding the text."""
    show(lines)
    if code != status:
        problems.append('%s: the program ended with %s, not %d' % (who, code, status))
    failures = [line for line in lines if ': error: ' in line or ': logon failed: ' in line]
    if not any(text in line for line in failures):
        problems.append('%s: no failure line says "%s"' % (who, text))
    if any('successfully' in line for line in lines):
        problems.append('%s: success was reported' % who)


def case_failures(bench, source, problems):
    """Each way a command line cannot be carried out ends with its own
    non-zero status and a line that says why."""
    random_ticket = os.path.join(bench.work, 'random.vxn')
    with open(random_ticket, 'wb') as file:
        file.write(bytes((i * 131 + 17) % 256 for i in range(3000)))
    no_address = os.path.join(bench.work, 'no-address')
    write_private(no_address, 'bob at example dot org\n')
    missing = os.path.join(bench.work, 'missing.vxn')
    # Neither a ticket's name nor a key inside.
    plain_text = os.path.join(bench.work, 'notes.txt')
    write_private(plain_text, 'take 3, bars 1-16\n')
    download = os.path.join(bench.work, 'received-nobody')
    os.makedirs(download)
    runs = [
        ('closed port', dict(logon_user='ann', port=closed_port()),
         send(bench, source, RECIPIENTS[:1])[0], 3, 'Failed to connect to server.'),
        ('wrong password', dict(logon_user='ann', password='not-her-password'),
         send(bench, source, RECIPIENTS[:1])[0], 3, 'Invalid username or password.'),
        ('random ticket', {}, [random_ticket, '-downloadFolder', download], 2,
         '"%s" is not a delivery ticket' % random_ticket),
        ('missing ticket', {}, [missing, '-downloadFolder', download], 2,
         '"%s" cannot be read' % missing),
        ('no address', dict(logon_user='ann'),
         ['-deliverySource', source, '-deliveryRecipients', no_address], 2,
         'no well-formed address'),
        ('plain text', {}, [plain_text], 2, 'a path alone starts nothing'),
        # A send asked for without a source: no logon, nothing to wait for.
        ('recipients but no source', dict(logon_user='ann'),
         ['-deliveryRecipients', no_address], 2, 'no source'),
        # Nothing interrupted is kept: nothing to resume, and no logon.
        ('nothing to resume', {}, ['-autoResume'], 2, 'nothing to resume'),
        ('a folder but no ticket', {}, ['-downloadFolder', download], 2, 'nothing to resume'),
    ]
    for number, (who, logon, arguments, status, text) in enumerate(runs):
        bench.home('failure-%d' % number, **logon)
        code, lines = bench.run('failure-%d' % number, arguments)
        expect_failure(lines, code, status, text, who, problems)
    # The server refuses the price: said with its reason, nothing created.
    bench.command(cmd='delivery_fail_price')
    code, lines = bench.run('ann', send(bench, source, RECIPIENTS[:1])[0])
    expect_failure(lines, code, 4, 'No price today', 'refused price', problems)
    if bench.command(cmd='deliveries')['deliveries']:
        problems.append('refused price: a delivery was created')
    return []


def case_unsendable(bench, source, problems):
    """A source that does not exist, an empty folder, a file of 4 GiB or
    more (alone or in a folder) and a folder holding a pipe are refused
    before the price, named, with status 2: nothing is priced or created."""
    empty = os.path.join(bench.work, 'empty take')
    os.makedirs(empty)
    # Sparse: no disk is filled for it.
    huge_folder = os.path.join(bench.work, 'huge take')
    os.makedirs(huge_folder)
    shutil.copy(os.path.join(source, 'notes.txt'), huge_folder)
    huge = os.path.join(huge_folder, 'take.w64')
    open(huge, 'wb').close()
    os.truncate(huge, 5 << 30)
    piped = os.path.join(bench.work, 'piped take')
    shutil.copytree(source, piped)
    os.mkfifo(os.path.join(piped, 'sub', 'pipe'))
    for who, chosen, named, reason in (
            ('missing source', os.path.join(bench.work, 'no such take'), None, 'does not exist'),
            ('empty folder', empty, None, 'the folder is empty'),
            ('a file of 5 GiB', huge, None, 'below 4 GiB'),
            ('a folder with a file of 5 GiB', huge_folder, 'take.w64', 'below 4 GiB'),
            ('a folder with a pipe', piped, 'sub/pipe', 'neither a file nor a folder')):
        arguments, _ = send(bench, source, RECIPIENTS[:1])
        arguments[arguments.index('-deliverySource') + 1] = chosen
        code, lines = bench.run('ann', arguments)
        show(lines)
        if code != 2:
            problems.append('%s: the program ended with %s, not 2' % (who, code))
        named = '"%s"' % (named or chosen)
        if not any(named in line and reason in line for line in lines):
            problems.append('%s: no line names %s and says "%s"' % (who, named, reason))
        if any(': delivery: price ' in line for line in lines):
            problems.append('%s: it was priced' % who)
        if any('successfully' in line for line in lines):
            problems.append('%s: success was reported' % who)
    # The keys would live only in a summary that cannot be saved.
    missing = os.path.join(bench.work, 'no such summaries')
    arguments, _ = send(bench, source, RECIPIENTS[:1])
    arguments[arguments.index('-summaryFolder') + 1] = missing
    code, lines = bench.run('ann', arguments)
    expect_failure(lines, code, 2, missing, 'missing summary folder', problems)
    if any(': delivery: price ' in line for line in lines):
        problems.append('missing summary folder: it was priced')
    if bench.command(cmd='deliveries')['deliveries']:
        problems.append('a delivery was created')
    return []


def case_no_summary_folder(bench, source, problems):
    """Without the keys in the e-mails the server holds only their recipient
    parts: the summary is the keys' only copy and is kept, privately."""
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    at = arguments.index('-summaryFolder')
    del arguments[at:at + 2]
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    expected = os.path.join(os.path.dirname(bench.state_file('ann')), 'take Summary.txt')
    if saved_summary(lines) != expected:
        problems.append('ann: the summary was said saved as %s, not %s'
                        % (saved_summary(lines), expected))
    if not os.path.isfile(expected):
        problems.append('ann: no summary at %s' % expected)
    if os.listdir(summaries):
        problems.append('ann: something was saved in a summary folder not named')
    if problems:
        return []
    if os.stat(expected).st_mode & 0o077:
        problems.append('ann: the summary is readable by others')
    with open(expected) as file:
        keys = KEY_PATTERN.findall(file.read())
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=expected)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), source, 'bob', problems)
    return keys


def case_busy(bench, source, problems):
    """A second send of the same user while the first uploads: it says that
    another delivery runs and ends, leaving the first one's state file as it
    was; the first, killed then, resumes and finishes."""
    first, summaries, arguments = start_hung_send(bench, source)
    with open(bench.state_file('ann'), 'rb') as file:
        state = file.read()
    code, lines = bench.run('ann', arguments)
    expect_failure(lines, code, 5, 'Another delivery of this user is running', 'ann (second)',
                   problems)
    with open(bench.state_file('ann'), 'rb') as file:
        if file.read() != state:
            problems.append('ann (second): the running delivery\'s state file changed')
    if first.poll() is not None:
        problems.append('ann (first): ended with %s beside the second' % first.returncode)
    first.send_signal(signal.SIGKILL)
    first.wait()
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    sent_whole(bench, lines, code, problems, 'ann (resumed)')
    return summary_keys(summaries)[1] if not problems else []


def case_damaged(bench, source, problems):
    """A state file that cannot be read is said to be so, set aside with its
    bytes and mode, and the send asked for goes on."""
    state = bench.state_file('ann')
    os.makedirs(os.path.dirname(state), mode=0o700, exist_ok=True)
    garbage = b'SEND' + bytes(range(7, 60))
    descriptor = os.open(state, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, 'wb') as file:
        file.write(garbage)
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    expect_line(lines, 'message: Unable to resume delivery', 'ann', problems)
    sent_whole(bench, lines, code, problems)
    aside = state + '.damaged'
    if not os.path.exists(aside):
        problems.append('the damaged state file was not set aside')
    else:
        with open(aside, 'rb') as file:
            if file.read() != garbage:
                problems.append('the set-aside state file differs from the damaged one')
        if os.stat(aside).st_mode & 0o777 != 0o600:
            problems.append('the set-aside state file changed its mode')
    return summary_keys(summaries)[1] if not problems else []


def case_links(bench, source, problems):
    """Links in the sent folder are named before the price and in the
    summary; the rest arrives."""
    os.symlink(os.path.join(source, 'notes.txt'), os.path.join(source, 'sub', 'notes-link'))
    os.symlink('/nowhere', os.path.join(source, 'dangling'))
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    for link in ('dangling', 'sub/notes-link'):
        said = [n for n, line in enumerate(lines)
                if line.endswith('delivery: left out %s: links are not delivered' % link)]
        priced = [n for n, line in enumerate(lines) if ': delivery: price ' in line]
        if not said or not priced or said[0] > priced[0]:
            problems.append('ann: %s was not named before the price' % link)
    if problems:
        return []
    summary, keys = summary_keys(summaries)
    with open(summary) as file:
        text = file.read()
    for link in ('dangling', 'sub/notes-link'):
        if 'Left out:  %s (a link' % link not in text:
            problems.append('the summary does not name %s' % link)
    return keys


def case_restart(bench, source, problems):
    """The stand-in killed and started again under a running send: the send
    ends either done (and bob then receives it whole) or failed with its
    reason and its state file kept; never done when it is not."""
    process, summaries, arguments = start_hung_send(bench, source)
    bench.restart_stand_in()
    print('the stand-in was killed under the upload and started again')
    code, lines = bench.finish(process)
    show(lines)
    if code == 'killed at the deadline':
        problems.append('ann: the send never ended after the restart')
        return []
    if code != 0:
        if not any(': error: ' in line or ': logon failed: ' in line or
                   ': message: Network Error: ' in line for line in lines):
            problems.append('ann: ended with %s and no line saying why' % code)
        if any('successfully' in line for line in lines):
            problems.append('ann: ended with %s after reporting success' % code)
        if not os.path.exists(bench.state_file('ann')):
            problems.append('ann: the failed send lost its state file')
        return []
    expect_line(lines, 'Delivery sent successfully.', 'ann', problems)
    summary, keys = summary_keys(summaries)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), source, 'bob', problems)
    return keys


def full_disk_library(bench):
    """The library that makes a folder's disk fill up, preloaded into a run."""
    preload = os.path.join(bench.build, 'tests', 'support', 'libvsm_test_full_disk_preload.so')
    if not os.path.exists(preload):
        raise Failure('no %s: build the tests first' % preload)
    return preload


def sent_to_one(bench, source, problems):
    """ann sends the source to the first recipient: the summary and keys, or
    None when the send went wrong."""
    arguments, summaries = send(bench, source, RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    if problems:
        return None
    return summary_keys(summaries)


def received_on_a_full_disk(bench, source, problems, room, said, who):
    """Sends the source to bob and starts his receive with only `room` bytes
    (or what `room()` gives once the spool is stored) free in his download
    folder; expects the run to end with status 4 saying `said`. Returns
    (keys, arguments, download, lines), or None when the send failed."""
    preload = full_disk_library(bench)
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return None
    summary, keys = sent
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    full = dict(LD_PRELOAD=preload, VSM_TEST_FULL_DISK_FOLDER=download,
                VSM_TEST_FULL_DISK_ROOM=str(room() if callable(room) else room))
    code, lines = bench.finish(bench.start('bob', arguments, full))
    expect_failure(lines, code, 4, said, who, problems)
    return keys, arguments, download, lines


def spool_offsets_asked_since(bench, before):
    """The REST offsets bob's media client asked for since the server's
    report held `before` commands."""
    return [int(line.split()[1]) for line in bench.command(cmd='media_report')['commands'][before:]
            if line.split()[0] == 'REST' and line.split()[1:2] and line.split()[1].isdigit()]


def case_full_disk(bench, source, problems):
    # Less room than the spool alone needs.
    received = received_on_a_full_disk(bench, source, problems, 20000, 'The disk is full',
                                       'bob (full disk)')
    if not received:
        return []
    keys, arguments, download, lines = received
    said = [line for line in lines if ': error: ' in line]
    if len(said) != 1:
        problems.append('bob (full disk): %d failure lines, not 1' % len(said))
    if said and (download not in said[0] or 'can be resumed once there is room' not in said[0]):
        problems.append('bob (full disk): the line names no folder under %s or no resume: %s'
                        % (download, said[0]))
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob (full disk): the state file is gone')
    kept = sum(os.path.getsize(os.path.join(top, name))
               for top, _, names in os.walk(download) for name in names)
    if not 0 < kept <= 20000:
        problems.append('bob (full disk): %d bytes kept for the resume' % kept)
    if problems:
        return keys
    print('bob stopped by the full disk; %d bytes and the state file stay' % kept)
    before = len(bench.command(cmd='media_report')['commands'])
    code, lines = bench.run('bob', ['-autoResume'])
    check_received(lines, code, download, source, 'bob (resumed)', problems)
    # What was kept is not fetched again: the spool goes on past it.
    offsets = spool_offsets_asked_since(bench, before)
    if not any(offset > 8 for offset in offsets):
        problems.append('bob (resumed): the download began again from the start (%s)' % offsets)
    else:
        print('bob resumed at byte %d of the stored spool' % max(offsets))
    if os.path.exists(bench.state_file('bob')):
        problems.append('bob (resumed): the state file stays after the receive')
    return keys


def case_full_home(bench, source, problems):
    preload = full_disk_library(bench)
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    arguments, _ = receive(bench, 'bob', ticket_path=summary)
    # One disk holds bob's home and his download folder, and it has no room;
    # the runtime folder is elsewhere, as it is in memory on most systems.
    home = bench.home('bob')
    download = os.path.join(home, 'received')
    os.makedirs(download)
    arguments[arguments.index('-downloadFolder') + 1] = download
    runtime = os.path.join(bench.work, 'bob-run')
    os.makedirs(runtime, mode=0o700)
    full = dict(LD_PRELOAD=preload, VSM_TEST_FULL_DISK_FOLDER=home, VSM_TEST_FULL_DISK_ROOM='0',
                XDG_RUNTIME_DIR=runtime)
    code, lines = bench.finish(bench.start('bob', arguments, full))
    expect_failure(lines, code, 1, 'nothing can be written in ' + home, 'bob (full home)', problems)
    if any(': logon failed: ' in line for line in lines):
        problems.append('bob (full home): a logon was tried with what the logon file names lost')
    return keys


def case_full_unpack(bench, source, problems):
    # Room for what is stored on the server, not for the files restored.
    received = received_on_a_full_disk(
        bench, source, problems,
        lambda: sum(os.path.getsize(path) for path in bench.media_files()) + 16384,
        'disk is full', 'bob (full at the restore)')
    if not received:
        return []
    keys, _, download, _ = received
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob (full at the restore): the state file is gone')
    if problems:
        return keys
    spool = os.path.basename(max(bench.media_files(), key=os.path.getsize))
    retrieved = len(bench.media_commands('RETR'))
    code, lines = bench.run('bob', ['-autoResume'])
    check_received(lines, code, download, source, 'bob (restored once there is room)', problems)
    # The spool kept is whole: the resume restores it without fetching it.
    fetched = [line for line in bench.media_commands('RETR')[retrieved:]
               if line.split(' ')[-1] == spool]
    if fetched:
        problems.append('bob (restored once there is room): fetched again: %s' % fetched)
    return keys


def case_full_script(bench, source, problems):
    """The disk fills once the spool has arrived, at the receiving script:
    the run says the disk is full (not that the data is damaged) and a
    resume once there is room receives the delivery whole."""
    # Room for the spool, not for the script made from it.
    received = received_on_a_full_disk(bench, source, problems,
                                       lambda: os.path.getsize(stored_spool(bench)), 'disk is full',
                                       'bob (full at the script)')
    if not received:
        return []
    keys, _, download, lines = received
    if any('damaged' in line for line in lines):
        problems.append('bob (full at the script): the data was said to be damaged')
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob (full at the script): the state file is gone')
    if problems:
        return keys
    code, lines = bench.run('bob', ['-autoResume'])
    check_received(lines, code, download, source, 'bob (resumed once there is room)', problems)
    return keys


def case_full_at_each_step(bench, source, problems):
    """The disk fills while a data file arrives (the spool and script
    written), at the script and at the restore: each run says the disk is
    full, ends with status 4 and keeps its state file; once there is room the
    ticket opened again, or -autoResume, receives the delivery whole in the
    same folder."""
    preload = full_disk_library(bench)
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    spool = os.path.getsize(stored_spool(bench))
    stored = sum(os.path.getsize(path) for path in bench.media_files())
    steps = [('a data file', spool + 20000, '-autoResume'),
             ('a data file', spool + 20000, 'the ticket'),
             ('the script', spool, 'the ticket'),
             ('the restore', stored + 16384, 'the ticket')]
    for number, (step, room, way) in enumerate(steps, 1):
        user = 'bob%d' % number
        who = '%s (full at %s, then %s)' % (user, step, way)
        arguments, download = receive(bench, user, ticket_path=summary)
        full = dict(LD_PRELOAD=preload, VSM_TEST_FULL_DISK_FOLDER=download,
                    VSM_TEST_FULL_DISK_ROOM=str(room))
        code, lines = bench.finish(bench.start(user, arguments, full))
        expect_failure(lines, code, 4, 'disk is full', who, problems)
        if any('damaged' in line or 'missing' in line for line in lines):
            problems.append('%s: the full disk was told as something else' % who)
        if not os.path.exists(bench.state_file(user)):
            problems.append('%s: the state file is gone' % who)
        if problems:
            return keys
        code, lines = bench.run(user, ['-autoResume'] if way == '-autoResume' else arguments)
        if not received_once(bench, user, lines, code, download, source, who, problems):
            return keys
    return keys


def case_receive_cancel(bench, source, problems):
    """A receive cancelled while its spool arrives removes what it wrote and
    its state file, and nothing of the user's: neither the files already in
    the chosen folder nor one the user put in the delivery's folder."""
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    for name in ('mine.txt', '0123456789abcdef0123456789a', 'take_spool.vxsf'):
        with open(os.path.join(download, name), 'w') as file:
            file.write("bob's own")
    before = folder_listing(download)

    def cancelled_midway(who):
        hang_next_transfer(bench)
        retrieved = len(bench.media_commands('RETR'))
        process = bench.start('bob', arguments)
        bench.wait_for('download', lambda: len(bench.media_commands('RETR')) > retrieved and
                       os.path.exists(bench.state_file('bob')), process)
        count = len(bench.lines(process))
        process.send_signal(signal.SIGUSR2)
        bench.wait_for('the cancel', lambda: any(
            line.endswith('delivery: Cancelled') for line in bench.lines(process)[count:]),
            process)
        code, lines = bench.finish(process)
        show(lines)
        if code != 4:
            problems.append('%s: the cancelled program ended with %s, not 4' % (who, code))
        if any('successfully' in line for line in lines):
            problems.append('%s: success was reported' % who)
        # A cancel is no failure: it is said once, as a cancel.
        if any('has failed' in line for line in lines):
            problems.append('%s: the cancel was reported as a failure' % who)
        if sum(line.endswith('Cancelled') for line in lines) != 1:
            problems.append('%s: the cancel was not said once' % who)
        if os.path.exists(bench.state_file('bob')):
            problems.append('%s: the state file stays' % who)

    cancelled_midway('bob (cancelled)')
    if folder_listing(download) != before:
        problems.append('bob (cancelled): the folder holds %s, not %s'
                        % (folder_listing(download), before))
    # Killed midway, the user's note put beside what arrived, then the
    # ticket opened again and cancelled: the note stays, nothing else.
    hang_next_transfer(bench)
    retrieved = len(bench.media_commands('RETR'))
    process = bench.start('bob', arguments)
    bench.wait_for('download', lambda: len(bench.media_commands('RETR')) > retrieved and
                   os.path.exists(bench.state_file('bob')), process)
    process.send_signal(signal.SIGKILL)
    process.wait()
    made = [name for name in os.listdir(download) if name not in before]
    if len(made) != 1:
        problems.append('bob (killed): the download folder gained %s' % made)
        return keys
    note = os.path.join(download, made[0], 'notes.txt')
    with open(note, 'w') as file:
        file.write("bob's note")
    cancelled_midway('bob (reopened and cancelled)')
    left = sorted(os.listdir(os.path.join(download, made[0])))
    if left != ['notes.txt']:
        problems.append('bob (reopened and cancelled): the folder holds %s' % left)
    os.remove(note)
    code, lines = bench.run('bob', arguments)
    if code != 0 or not any('Delivery received successfully.' in line for line in lines):
        show(lines)
        problems.append('bob (after the cancels): the delivery was not received (%s)' % code)
    return keys


# A receive logs on by its ticket: its first request asks for object ids.
OBJECT_ID_REQUEST = 23
DOWNLOAD_REQUEST = 46
RECEIVE_DELIVERY_REQUEST = 70
DELIVERY_COMPLETE_REQUEST = 71


def held_types(bench):
    return [entry['type'] for entry in bench.command(cmd='held')['held']]


def case_receive_killed_at_each_point(bench, source, problems, single_file=False):
    """bob's receive is killed (SIGKILL) at each point: awaiting the answer
    to its log-on and to its join, while the spool arrives, with the script
    made and the data files' download asked for, while a data file arrives,
    while the delivery is restored and awaiting the answer to its receipt.
    Each time it is finished once by opening the ticket again and once by
    -autoResume (when there is anything kept to resume: otherwise that says
    so, non-zero, and the ticket goes on): the folder equals the source, no
    second folder is made and no state file stays. With single_file the
    delivery is one audio file sent alone, which takes the place of the
    folder its receive made: it arrives once, never beside a copy."""
    with open(os.path.join(source, 'sub', 'inline.bin'), 'wb') as file:
        file.write(os.urandom(100000))
    if single_file:
        source = os.path.join(bench.work, 'solo take.wav')
        # Noise: coded, its data still takes more than one cut's bytes.
        write_wave(source, os.urandom(240000))
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    spool = os.path.basename(stored_spool(bench))
    # A lone file's spool is small: it is cut midway, not after its end.
    spool_cut = min(2000, os.path.getsize(stored_spool(bench)) // 2)
    data_file = data_name(source if single_file else os.path.join(source, 'riff.wav'))
    # Each round a user of its own: nothing one kept (object ids, state)
    # spares the next one's a step.
    rounds = iter(range(1, 100))
    received = None

    # Answers held for a run killed before stay held, and its retrievals
    # stay listed: only a new one counts.
    held_before = {}

    def withhold(request, after=0):
        def arrange():
            held_before[request] = held_types(bench).count(request)
            bench.command(cmd='next_answer', type=request, action='withhold', after=after)
        return arrange

    def awaiting(request):
        return lambda: held_types(bench).count(request) > held_before[request]

    def retrievals(name):
        return sum(line.split(' ', 1)[-1] == name for line in bench.media_commands('RETR'))

    def hang_retrieve(name, after=2000):
        def arrange():
            held_before[name] = retrievals(name)
            bench.command(cmd='media_faults', cut_data_after=after, cut_file=name,
                          cut_direction='retrieve', hang_at_cut=True)
        return arrange

    def retrieving(name):
        return lambda: retrievals(name) > held_before[name]

    def restoring():
        withhold(DELIVERY_COMPLETE_REQUEST)()

    def restore_begun():
        if single_file:
            # Restored beside its folder, then moved into that folder's place.
            download = os.path.dirname(received)
            return os.path.isfile(received) or \
                set(os.listdir(download)) - {os.path.basename(received)}
        return os.path.isdir(received) and folder_listing(received)

    points = [('the log-on', withhold(OBJECT_ID_REQUEST), awaiting(OBJECT_ID_REQUEST)),
              ('the join', withhold(RECEIVE_DELIVERY_REQUEST), awaiting(RECEIVE_DELIVERY_REQUEST)),
              ('the spool', hang_retrieve(spool, spool_cut), retrieving(spool)),
              ('the script', withhold(DOWNLOAD_REQUEST, after=1), awaiting(DOWNLOAD_REQUEST)),
              ('a data file', hang_retrieve(data_file), retrieving(data_file)),
              ('the restore', restoring, restore_begun),
              ('the receipt', withhold(DELIVERY_COMPLETE_REQUEST),
               awaiting(DELIVERY_COMPLETE_REQUEST))]
    for point, arrange, reached in points:
        for way in ('the ticket', '-autoResume'):
            user = 'bob%d' % next(rounds)
            who = '%s (killed at %s, then %s)' % (user, point, way)
            arguments, download = receive(bench, user, ticket_path=summary)
            received = os.path.join(download, os.path.basename(source))
            arrange()
            process = bench.start(user, arguments)
            bench.wait_for(point, reached, process)
            process.send_signal(signal.SIGKILL)
            process.wait()
            # A file already restored is kept as it is, never restored again.
            restored = os.stat(received) if os.path.isfile(received) else None
            # Nothing arranged may reach the run that finishes.
            bench.command(cmd='media_faults')
            for request in (OBJECT_ID_REQUEST, RECEIVE_DELIVERY_REQUEST, DOWNLOAD_REQUEST,
                            DELIVERY_COMPLETE_REQUEST):
                bench.command(cmd='next_answer', type=request, action='delay', seconds=0,
                              times=1)
            kept = os.path.exists(bench.state_file(user))
            if way == '-autoResume':
                code, lines = bench.run(user, ['-autoResume'])
                if not kept:
                    expect_failure(lines, code, 2, 'nothing to resume', who, problems)
                    code, lines = bench.run(user, arguments)
            else:
                code, lines = bench.run(user, arguments)
            if restored and os.path.isfile(received) and \
                    (os.stat(received).st_ino, os.stat(received).st_mtime_ns) != \
                    (restored.st_ino, restored.st_mtime_ns):
                problems.append('%s: the restored file was restored again' % who)
            if not received_once(bench, user, lines, code, download, source, who, problems):
                return keys
    return keys


def strace_or_skip():
    """The strace that kills the program at a chosen call; Skipped without
    one that can trace here."""
    strace = shutil.which('strace')
    if not strace or subprocess.run([strace, '-f', '-o', '/dev/null', 'true'],
                                    stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode != 0:
        raise Skipped('strace is missing or cannot trace here')
    return strace


def killed_at(strace, path, calls, when=1):
    """A wrapper that kills the program (SIGKILL) at the when-th of these
    calls on path, or of any path when path is None."""
    names = ','.join(calls)
    return [strace, '-f', '-o', '/dev/null'] + (['-P', path] if path else []) + \
        ['-e', 'trace=' + names, '-e', 'inject=%s:signal=SIGKILL:when=%d' % (names, when)]


def case_killed_before_the_record(bench, source, problems):
    """bob's receive is killed (SIGKILL, by strace at the K-th write of its
    restore record) as it records the K-th restored file, for every file of
    the delivery in turn: inline, coded and one that travels as it is (its
    downloaded data becomes the file). Each time -autoResume finishes it
    equal to the source, each file once, nothing beside it."""
    strace = strace_or_skip()
    # Random bytes of a size that travels on its own: moved, not decoded,
    # into place.
    with open(os.path.join(source, 'as it is.bin'), 'wb') as file:
        file.write(os.urandom(200000))
    files = sum(len(names) for _, _, names in os.walk(source))
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    spool = 'take_%s_spool.vxss.restored' % ticket_of(keys[0])[:8]
    for kill in range(1, files + 1):
        user = 'bob%d' % kill
        who = '%s (killed at record %d of %d, then -autoResume)' % (user, kill, files)
        arguments, download = receive(bench, user, ticket_path=summary)
        record = os.path.join(download, 'take', spool)
        code, lines = bench.finish(
            bench.start(user, arguments, wrapper=killed_at(strace, record, ('write',), kill)))
        if code == 0 or any('received successfully' in line for line in lines):
            show(lines)
            problems.append('%s: the receive was not killed at that record' % who)
            return keys
        if not os.path.exists(bench.state_file(user)):
            problems.append('%s: the killed receive kept no state' % who)
            return keys
        code, lines = bench.run(user, ['-autoResume'])
        if not received_once(bench, user, lines, code, download, source, who, problems):
            return keys
    return keys


def stored_spool(bench):
    """The delivery's spool as the media server stores it: the one file that
    is neither a data file (named by its digest) nor the progress weights."""
    spools = [path for path in bench.media_files()
              if not re.fullmatch(r'[0-9a-f]{32}', os.path.basename(path))
              and os.path.basename(path) != 'ilikethedevil' and not path.endswith('.inc')]
    if len(spools) != 1:
        raise Failure('the media server holds %d spools, not 1' % len(spools))
    return spools[0]


def stored_file_tool(bench, verb, key, source, target):
    """Deciphers or enciphers a stored file with the delivery key."""
    tool = os.path.join(bench.build, 'tests', 'delivery', 'vsm_stored_file_tool')
    key_file = os.path.join(bench.work, 'tool-key')
    if os.path.exists(key_file):
        os.remove(key_file)
    write_private(key_file, key + '\n')
    result = subprocess.run([tool, verb, key_file, source, target], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    os.remove(key_file)
    if result.returncode != 0:
        raise Failure('the stored-file tool failed: %s' % result.stdout.decode(errors='replace'))


def rewrite_stored_spool(bench, key, change, cipher_key=None):
    """The stored spool deciphered, changed by change(bytes) and enciphered
    again (under cipher_key when given)."""
    spool = stored_spool(bench)
    plain = os.path.join(bench.work, 'spool.plain')
    stored_file_tool(bench, 'decipher', key, spool, plain)
    with open(plain, 'rb') as file:
        data = bytearray(file.read())
    change(data)
    with open(plain, 'wb') as file:
        file.write(bytes(data))
    stored_file_tool(bench, 'encipher', cipher_key or key, plain, spool)
    os.remove(plain)


def refused(lines, code, text, who, problems):
    """The run ended non-zero with a failure line holding the text."""
    show(lines)
    if code == 0 or code == 'killed at the deadline':
        problems.append('%s: the program ended with %s' % (who, code))
    failures = [line for line in lines if ': error: ' in line]
    if not any(text in line for line in failures):
        problems.append('%s: no failure line says "%s"' % (who, text))
    if any('successfully' in line for line in lines):
        problems.append('%s: success was reported' % who)


def folder_listing(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, names in os.walk(folder) for name in folders + names)


def case_large(bench, source, problems):
    with open(os.path.join(source, 'sub', 'long take.bin'), 'wb') as file:
        file.write(os.urandom(12 << 20))
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    announced = [d['size'] for d in bench.command(cmd='deliveries')['deliveries']]
    if not announced or announced[0] <= 12 << 20:
        problems.append('the delivery was announced with %s bytes' % announced)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    check_received(lines, code, receive_folder(bench, 'bob'), source, 'bob', problems)
    return keys


def case_too_large(bench, source, problems):
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    spool = stored_spool(bench)
    far = 24 << 20
    with open(spool, 'wb') as file:
        file.write(b'ENCR' + struct.pack('>I', far) + os.urandom(far))
    sent_before = media_bytes(bench, 'sent_bytes')
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    code, lines = bench.run('bob', arguments)
    refused(lines, code, 'larger than the size it was announced with', 'bob (too large)',
            problems)
    fetched = media_bytes(bench, 'sent_bytes') - sent_before
    if fetched > 1 << 20:
        problems.append('bob (too large): %d bytes of the spool were fetched' % fetched)
    if folder_listing(download):
        problems.append('bob (too large): left behind: %s' % folder_listing(download))
    if os.path.exists(bench.state_file('bob')):
        problems.append('bob (too large): the state file stays')
    return keys


def case_damaged_spool(bench, source, problems):
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent

    def more_chunks(data):
        data[20:24] = struct.pack('>I', struct.unpack('>I', bytes(data[20:24]))[0] + 5)

    rewrite_stored_spool(bench, keys[0], more_chunks)
    process = bench.start('bob', receive(bench, 'bob', ticket_path=summary)[0])
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        problems.append('bob (damaged spool): still running after a minute')
    code, lines = bench.finish(process)
    refused(lines, code, "The delivery's data is damaged.", 'bob (damaged spool)', problems)
    return keys


def case_hostile_name(bench, source, problems):
    shutil.rmtree(source)
    os.makedirs(source)
    for name, text in (('a.txt', 'first'), ('b.txt', 'second'), ('zz_evil.txt', 'third')):
        with open(os.path.join(source, name), 'w') as file:
            file.write(text)
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent

    def leave_the_folder(data):
        at = data.find(b'zz_evil.txt')
        if at < 0 or data.find(b'zz_evil.txt', at + 1) >= 0:
            raise Failure('the third name is not in the spool once')
        data[at:at + 11] = b'..\\evil.txt'

    rewrite_stored_spool(bench, keys[0], leave_the_folder)
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    with open(os.path.join(download, 'mine.txt'), 'w') as file:
        file.write("bob's own")
    before = folder_listing(download)
    for attempt in ('bob (hostile name)', 'bob (hostile name, again)'):
        code, lines = bench.run('bob', arguments)
        refused(lines, code, 'would place it outside', attempt, problems)
        if folder_listing(download) != before:
            problems.append('%s: the folder changed: %s' % (attempt, folder_listing(download)))
        if os.path.exists(os.path.join(bench.work, 'evil.txt')):
            problems.append('%s: a file was written outside the folder' % attempt)
        if os.path.exists(bench.state_file('bob')):
            problems.append('%s: the state file stays to repeat it' % attempt)
    return keys


def case_wrong_key(bench, source, problems):
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    # The cipher takes the delivery part alone (after the "-"), whose last
    # character may hold spare bits: change its first.
    at = keys[0].index('-') + 1
    other = keys[0][:at] + ('a' if keys[0][at] != 'a' else 'b') + keys[0][at + 1:]
    rewrite_stored_spool(bench, keys[0], lambda data: None, cipher_key=other)
    code, lines = bench.run('bob', receive(bench, 'bob', ticket_path=summary)[0])
    refused(lines, code, 'The delivery cannot be read with this key.', 'bob (wrong key)',
            problems)
    if any('another folder' in line for line in lines):
        problems.append('bob (wrong key): told to try another folder')
    return keys


def only_the_sender_restores(data):
    """Marks the one coded file of a deciphered spool as audio only the
    sender's system restores: its audio type (property 47: int32 type, id,
    length, value) from WAVE to 3."""
    wave = struct.pack('>HiIi', 4, 47, 4, 1)
    at = data.find(wave)
    if at < 0 or data.find(wave, at + 1) >= 0:
        raise Failure('the coded file\'s audio type is not in the spool once')
    data[at:at + len(wave)] = struct.pack('>HiIi', 4, 47, 4, 3)


def case_sender_only(bench, source, problems):
    shutil.rmtree(source)
    os.makedirs(source)
    write_wave(os.path.join(source, 'take.wav'),
               b''.join(struct.pack('<hh', (i * 37) % 20000 - 10000, (i * 91) % 16000 - 8000)
                        for i in range(20000)))
    with open(os.path.join(source, 'notes.txt'), 'w') as file:
        file.write('take 3, bars 1-16\n')
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    rewrite_stored_spool(bench, keys[0], only_the_sender_restores)
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    code, lines = bench.run('bob', arguments)
    show(lines)
    who = 'bob (sender only)'
    if code != 4:
        problems.append('%s: the program ended with %s, not 4' % (who, code))
    said = ("Delivery received, but 1 file(s) could not be restored on this system "
            "(a form only the sender's system restores): take.wav.")
    if not any(line.endswith(': error: ' + said) for line in lines):
        problems.append('%s: no failure line says "%s"' % (who, said))
    if any('successfully' in line for line in lines):
        problems.append('%s: success was reported' % who)
    received = os.path.join(download, os.path.basename(source))
    if folder_listing(download) != ['take', 'take/notes.txt']:
        problems.append('%s: the download folder holds %s' % (who, folder_listing(download)))
    elif not filecmp.cmp(os.path.join(source, 'notes.txt'), os.path.join(received, 'notes.txt'),
                         shallow=False):
        problems.append('%s: notes.txt differs from the one sent' % who)
    if os.path.exists(bench.state_file('bob')):
        problems.append('%s: the state file stays' % who)
    receipts = [d['receipts'] for d in bench.command(cmd='deliveries')['deliveries']]
    if receipts != [1]:
        problems.append('%s: receipts taken: %s' % (who, receipts))
    return keys


def case_sender_only_killed(bench, source, problems, single_file=False):
    """A receive whose coded audio file only the sender's system restores is
    killed (SIGKILL) awaiting its receipt's answer, the rest restored, then
    finished by its ticket and by -autoResume: each finish names the file
    left out and ends with status 4, never as a success; the folder holds
    the rest alone (nothing of the receive's own work left) and no state file
    stays. The file is large, so that its data travels apart from the spool.
    With single_file it is the delivery's only file."""
    noise = os.urandom(240000)
    if single_file:
        source = os.path.join(bench.work, 'solo take.wav')
        write_wave(source, noise)
        expected = []
    else:
        shutil.rmtree(source)
        os.makedirs(source)
        write_wave(os.path.join(source, 'take.wav'), noise)
        with open(os.path.join(source, 'notes.txt'), 'w') as file:
            file.write('take 3, bars 1-16\n')
        expected = ['take', 'take/notes.txt']
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    rewrite_stored_spool(bench, keys[0], only_the_sender_restores)
    left_out = os.path.basename(source) if single_file else 'take.wav'
    said = ("Delivery received, but 1 file(s) could not be restored on this system "
            "(a form only the sender's system restores): %s." % left_out)
    for number, way in enumerate(('the ticket', '-autoResume'), 1):
        user = 'bob%d' % number
        who = '%s (killed awaiting the receipt, then %s)' % (user, way)
        arguments, download = receive(bench, user, ticket_path=summary)
        held_before = held_types(bench).count(DELIVERY_COMPLETE_REQUEST)
        bench.command(cmd='next_answer', type=DELIVERY_COMPLETE_REQUEST, action='withhold')
        process = bench.start(user, arguments)
        bench.wait_for('the receipt',
                       lambda: held_types(bench).count(DELIVERY_COMPLETE_REQUEST) > held_before,
                       process)
        process.send_signal(signal.SIGKILL)
        process.wait()
        bench.command(cmd='next_answer', type=DELIVERY_COMPLETE_REQUEST, action='delay',
                      seconds=0, times=1)
        if not os.path.exists(bench.state_file(user)):
            problems.append('%s: no state file was kept by the killed run' % who)
            continue
        code, lines = bench.run(user, ['-autoResume'] if way == '-autoResume' else arguments)
        expect_failure(lines, code, 4, said, who, problems)
        if folder_listing(download) != expected:
            problems.append('%s: the download folder holds %s' % (who, folder_listing(download)))
        if os.path.exists(bench.state_file(user)):
            problems.append('%s: the state file stays' % who)
    return keys


def case_reopen(bench, source, problems):
    with open(os.path.join(source, 'sub', 'inline.bin'), 'wb') as file:
        file.write(os.urandom(100000))
    received = received_on_a_full_disk(bench, source, problems, 20000, 'The disk is full',
                                       'bob (full disk)')
    if not received:
        return []
    keys, arguments, download, _ = received
    if problems:
        return keys
    before = len(bench.command(cmd='media_report')['commands'])
    code, lines = bench.run('bob', arguments)
    check_received(lines, code, download, source, 'bob (the ticket again)', problems)
    made = sorted(os.listdir(download))
    if made != [os.path.basename(source)]:
        problems.append('bob (the ticket again): the download folder holds %s' % made)
    offsets = spool_offsets_asked_since(bench, before)
    if not any(offset > 8 for offset in offsets):
        problems.append('bob (the ticket again): the spool began again from the start (%s)'
                        % offsets)
    return keys


def case_folders(bench, source, problems):
    """Each download folder that cannot take the delivery ends the receive
    with a line saying why and README's status, before anything is written
    or kept; a resume whose folder is gone says so, ends with status 2 and
    keeps its state file."""
    preload = full_disk_library(bench)
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    folder_at = arguments.index('-downloadFolder') + 1
    a_file = os.path.join(bench.work, 'a-file')
    open(a_file, 'w').close()
    no_room = dict(LD_PRELOAD=preload, VSM_TEST_FULL_DISK_FOLDER=download,
                   VSM_TEST_FULL_DISK_ROOM='1000', VSM_TEST_FULL_DISK_SHOWS_ROOM='1')
    runs = [('a missing folder', os.path.join(bench.work, 'nowhere'), {}, 2,
             'No such file or directory'),
            ('a file', a_file, {}, 2, 'is not a folder'),
            ('no room', download, no_room, 4, 'not enough disk space in ' + download)]
    # The superuser writes into any folder.
    if os.geteuid() != 0:
        read_only = os.path.join(bench.work, 'read-only')
        os.makedirs(read_only, mode=0o555)
        runs.append(('a read-only folder', read_only, {}, 2, 'cannot be written'))
    for who, folder, environment, status, text in runs:
        arguments[folder_at] = folder
        code, lines = bench.finish(bench.start('bob', arguments, environment))
        expect_failure(lines, code, status, text, 'bob (%s)' % who, problems)
        if os.path.exists(bench.state_file('bob')):
            problems.append('bob (%s): a state file was left' % who)
    if os.listdir(download):
        problems.append('something was written into the folder without room')

    # A receive interrupted, its folder then moved away.
    hang_next_transfer(bench)
    arguments[folder_at] = download
    process = bench.start('bob', arguments)
    bench.wait_for('download', lambda: bench.media_commands('RETR') and
                   os.path.exists(bench.state_file('bob')), process)
    interrupted(bench, process, signal.SIGKILL, 'bob', problems)
    os.rename(download, download + '-moved')
    code, lines = bench.run('bob', ['-autoResume'])
    expect_failure(lines, code, 2, 'Unable to resume delivery: the folder "%s' % download,
                   'bob (resumed without its folder)', problems)
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob (resumed without its folder): the state file is gone')
    return keys


CASES = {'manysmall': case_many_small_files, 'kindchanged': case_kind_changed, 'fullwork': case_full_work_folder, 'twosummaries': case_two_summaries, 'resumesummary': case_resume_summary,
         'keptstate': case_new_send_while_kept, 'mediasilent': case_media_silent, 'weightslost': case_weights_lost,
         'receivestalled': case_receive_stalled, 'relativesource': case_relative_source, 'summarylost': case_summary_lost, 'resumefilesgone': case_resume_files_gone, 'unsendable': case_unsendable, 'commitkilled': case_commit_killed, 'finishlost': case_finish_lost, 'spoolkilled': case_spool_killed, 'spoolkilledlost': case_spool_killed_file_lost, 'eachpoint': case_killed_at_each_point, 'manylarge': case_many_large_killed, 'shrunk': case_source_shrunk, 'storedgone': case_stored_gone, 'changedmidfile': case_changed_midfile, 'stoppedearly': case_stopped_before_the_state, 'spoolcut': case_spool_cut,
         'large': case_large, 'fulleachstep': case_full_at_each_step, 'receiveeachpoint': case_receive_killed_at_each_point,
         'singlefile': lambda b, s, p: case_receive_killed_at_each_point(b, s, p, True),
         'beforerecord': case_killed_before_the_record,
         'receivecancel': case_receive_cancel, 'fullscript': case_full_script, 'toolarge': case_too_large, 'damagedspool': case_damaged_spool,
         'hostilename': case_hostile_name, 'wrongkey': case_wrong_key, 'senderonly': case_sender_only, 'senderonlykilled': case_sender_only_killed,
         'senderonlysingle': lambda b, s, p: case_sender_only_killed(b, s, p, True), 'reopen': case_reopen,
         'fullunpack': case_full_unpack, 'fullhome': case_full_home, 'fulldisk': case_full_disk, 'busy': case_busy, 'damaged': case_damaged, 'links': case_links,
         'restart': case_restart, 'failures': case_failures, 'keys': case_keys, 'resume': case_resume, 'cancel': case_cancel, 'pause': case_pause, 'grown': case_grown, 'reusedname': case_reused_name,
         'nosummary': case_no_summary_folder,
         'signals': lambda b, s, p: case_resume(b, s, p, (signal.SIGTERM, signal.SIGINT)),
         'folders': case_folders}


def secrets_of(keys):
    """What no output may hold: every user's password, and each delivery key
    whole, in its two parts and as the ticket it names."""
    secrets = [('the password of %s' % name, password) for name, password in PASSWORDS.items()]
    for number, key in enumerate(keys, 1):
        secrets += [('key %d' % number, key),
                    ('the recipient part of key %d' % number, key.split('-')[0]),
                    ('the delivery part of key %d' % number, key.split('-', 1)[1]),
                    ('the ticket of key %d' % number, ticket_of(key))]
    return secrets


def reported(problems):
    """Prints each problem; the script's exit status."""
    for problem in problems:
        print('FAIL: ' + problem)
    return 1 if problems else 0


def run_case(cases, work_prefix):
    """Runs the case the command line names, case(bench, source, problems)
    returning the delivery keys it made, against a stand-in with every
    user's account and a source folder "take"; then no output may hold a
    secret. The script's exit status."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--case', choices=sorted(cases), required=True)
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    problems = []
    with tempfile.TemporaryDirectory(prefix=work_prefix) as work:
        bench = Bench(build, work)
        try:
            if bench.ports is None:
                print('the stand-in server did not start (a module missing?)')
                return SKIPPED
            bench.add_accounts()
            source = os.path.join(work, 'take')
            make_source(source)
            try:
                keys = cases[arguments.case](bench, source, problems) or []
            except Failure as failure:
                problems.append(str(failure))
                keys = []
            except Skipped as skipped:
                print('skipped: %s' % skipped)
                return SKIPPED
            problems += bench.secrets_found(secrets_of(keys))
        finally:
            bench.stop()
    return reported(problems)


if __name__ == '__main__':
    sys.exit(run_case(CASES, 'vsm-headless-delivery-'))

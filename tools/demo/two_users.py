#!/usr/bin/python3
"""Two users on one stand-in server, each with a host and its VesmarControl.

    two_users.py --build BUILD_FOLDER [--check] [--deadline SECONDS]

Starts the stand-in collaboration and media server on loopback with the
accounts ann and bob, then per user a home of its own (VESMAR_HOME,
XDG_RUNTIME_DIR), a 0600 logon file and a stand-in host in a process group of
its own, whose file chooser names the built VesmarControl. Each host launches
its control application, which logs its user on. Ann creates the session
"Take 1" and bob joins it. Then the hosts are closed
(their DeleteVsmServices closes each VesmarControl), the stand-in is stopped,
and no process of the groups may be left.

Every line printed starts with the seconds since the start. With --check the
exit status is 0 only when every step held within the deadline.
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

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.join(HERE, '..', 'devserver', 'devserver.py')
PYTHON = '/usr/bin/python3'
USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
VENDOR_VERSION = '1.0'


class DemoFailed(Exception):
    pass


class Clock:
    def __init__(self, deadline):
        self.start = time.monotonic()
        self.deadline = self.start + deadline

    def say(self, text):
        print('%7.2f  %s' % (time.monotonic() - self.start, text), flush=True)

    def left(self):
        return self.deadline - time.monotonic()


class StandIn:
    """The stand-in server as a child process; its control link."""

    def __init__(self, folder, clock):
        self.folder = folder
        self.process = subprocess.Popen([PYTHON, DEVSERVER, '--data', folder],
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        ports = os.path.join(folder, 'ports.json')
        while not os.path.exists(ports):
            if clock.left() <= 0 or self.process.poll() is not None:
                raise DemoFailed('the stand-in server did not start')
            time.sleep(0.05)
        time.sleep(0.05)
        with open(ports) as file:
            self.ports = json.load(file)
        self.control = socket.create_connection(('127.0.0.1', self.ports['control']))
        self.replies = self.control.makefile('r')

    def command(self, **command):
        self.control.sendall((json.dumps(command) + '\n').encode())
        answer = json.loads(self.replies.readline())
        if not answer.get('ok'):
            raise DemoFailed('the stand-in refused %s: %s' % (command['cmd'], answer))
        return answer

    def stop(self):
        self.control.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class User:
    """One user's host, with the VesmarControl it launches in its process group."""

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
        self.send('create 4 %s' % VENDOR_VERSION)
        self.send('notify-window')
        self.send('chooser %s' % os.path.join(build, 'apps', 'VesmarControl'))
        self.send('launch')

    def send(self, line):
        self.host.stdin.write(line + '\n')
        self.host.stdin.flush()

    def read(self, path):
        try:
            with open(path) as file:
                return file.read()
        except FileNotFoundError:
            return ''

    def pump_until(self, path, text, clock, what):
        """Lets the host's loop run until the file holds the text; the line
        that holds it."""
        while True:
            for line in self.read(path).splitlines():
                if text in line:
                    return line
            if clock.left() <= 0:
                raise DemoFailed('%s: no "%s" before the deadline' % (what, text))
            self.send('pump 100')
            time.sleep(0.1)

    def close(self, clock):
        self.send('delete')
        self.pump_until(self.control_lines, ': exit: ', clock, '%s\'s VesmarControl' % self.name)
        self.send('quit')
        self.host.stdin.close()
        self.host.wait(max(clock.left(), 1))
        self.errors.close()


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


def run(arguments, clock, work):
    stand_in = StandIn(os.path.join(work, 'server'), clock)
    users = []
    try:
        clock.say('the stand-in listens on 127.0.0.1: server %d, media %d'
                  % (stand_in.ports['server'], stand_in.ports['media']))
        for name, password, number in USERS:
            stand_in.command(cmd='add_account', name=name, password=password, user_id=number)
        for name, password, number in USERS:
            user = User(name, password, number, work, arguments.build, stand_in.ports)
            users.append(user)
            user.pump_until(user.record, 'OnLoggedOn', clock, '%s\'s logon' % name)
            clock.say('%s logged on as user %d' % (name, number))
        ann, bob = users
        ann.send('create-session Take%201 44100 16')
        loaded = ann.pump_until(ann.record, 'OnSessionLoaded ', clock, 'ann\'s new session')
        session = int(loaded.split()[1])
        clock.say('ann created session "Take 1" (number %d)' % session)
        bob.send('load-session %d' % session)
        bob.pump_until(bob.record, 'OnSessionLoaded %d ' % session, clock, 'bob\'s join')
        clock.say('bob joined session %d' % session)
        for user in users:
            user.close(clock)
            clock.say('%s\'s host closed, and with it its VesmarControl' % user.name)
    finally:
        for user in users:
            if user.host.poll() is None:
                user.host.kill()
                user.host.wait()
        stand_in.stop()
        clock.say('the stand-in stopped')
    left = {user.name: processes_in_group(user.group) for user in users}
    for name, pids in left.items():
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        if pids:
            raise DemoFailed('%s\'s process group still held %s' % (name, pids))
    clock.say('no process group holds a process')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True, help='the build folder')
    parser.add_argument('--check', action='store_true', help='exit 1 when a step fails')
    parser.add_argument('--deadline', type=float, default=120)
    arguments = parser.parse_args()
    clock = Clock(arguments.deadline)
    work = tempfile.mkdtemp(prefix='vesmar-demo-')
    try:
        run(arguments, clock, work)
    except DemoFailed as failure:
        clock.say('FAILED: %s' % failure)
        return 1 if arguments.check else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())

"""A delivery sent and received by the headless control application through
the stand-in server.

    headless_delivery.py --build BUILD_FOLDER

Starts the stand-in, gives it an account, runs VesmarControl headless with the
delivery flags and checks that the send ends with "Delivery sent
successfully.", that the media server holds every file of the delivery whole
(no ".inc" left) and that the summary was saved privately. Then the recipient
opens the summary (it holds the key) as a ticket file and receives into a
folder of its own, which must equal the source (diff -r). Keys, tickets and
the summary's contents are never printed. Exits 77 when the stand-in cannot
start (a Python module it needs is missing).
"""

import argparse
import json
import filecmp
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEVSERVER = os.path.join(HERE, '..', '..', 'tools', 'devserver', 'devserver.py')
PYTHON = '/usr/bin/python3'
DEADLINE_SECONDS = 90


def start_stand_in(folder):
    process = subprocess.Popen([PYTHON, DEVSERVER, '--data', folder, '--open-sessions'],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, 'stand-in.log'), 'w'))
    ports = os.path.join(folder, 'ports.json')
    end = time.monotonic() + 20
    while not os.path.exists(ports):
        if process.poll() is not None or time.monotonic() > end:
            return process, None
        time.sleep(0.05)
    with open(ports) as file:
        return process, json.load(file)


def command(ports, **fields):
    with socket.create_connection(('127.0.0.1', ports['control']), timeout=10) as link:
        link.sendall((json.dumps(fields) + '\n').encode())
        return json.loads(link.makefile('r').readline())


def write_private(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, 'w') as file:
        file.write(text)


def make_source(root):
    os.makedirs(os.path.join(root, 'sub'))
    # One file large enough to travel on its own, two held in the spool.
    with open(os.path.join(root, 'big.bin'), 'wb') as file:
        file.write(bytes((i * 7 + 3) & 0xFF for i in range(300000)))
    with open(os.path.join(root, 'small.txt'), 'w') as file:
        file.write('hello\n')
    with open(os.path.join(root, 'sub', 'x.dat'), 'wb') as file:
        file.write(os.urandom(5000))


def send(build, work, ports):
    home = os.path.join(work, 'ann')
    runtime = os.path.join(home, 'run')
    os.makedirs(runtime, mode=0o700)
    logon = os.path.join(home, 'logon')
    write_private(logon, 'user=ann\npassword=annpw\nserver=127.0.0.1\nport=%d\n'
                  % ports['server'])
    recipients = os.path.join(work, 'recipients')
    write_private(recipients, 'bob@example.org\n')
    source = os.path.join(work, 'take')
    make_source(source)
    summaries = os.path.join(work, 'summaries')
    os.makedirs(summaries, mode=0o700)
    environment = dict(os.environ, VESMAR_HOME=home, XDG_RUNTIME_DIR=runtime,
                       VESMAR_LOGON_FILE=logon, VESMAR_HEADLESS='1',
                       QT_QPA_PLATFORM='offscreen')
    run = subprocess.run(
        [os.path.join(build, 'apps', 'VesmarControl'), '-deliverySource', source,
         '-deliveryRecipients', recipients, '-summaryFolder', summaries],
        env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True, timeout=DEADLINE_SECONDS)
    # The headless lines never hold keys or tickets; still, only the
    # delivery's own lines are shown.
    lines = [line for line in run.stderr.splitlines()
             if ': delivery: ' in line or ': error: ' in line or 'failed' in line]
    return run.returncode, lines, summaries


def receive(build, work, ports, summary):
    home = os.path.join(work, 'bob')
    runtime = os.path.join(home, 'run')
    os.makedirs(runtime, mode=0o700)
    logon = os.path.join(home, 'logon')
    write_private(logon, 'user=bob\npassword=bobpw\nserver=127.0.0.1\nport=%d\n'
                  % ports['server'])
    ticket = os.path.join(home, 'delivery.vxn')
    shutil.copyfile(summary, ticket)
    os.chmod(ticket, 0o600)
    download = os.path.join(work, 'received')
    os.makedirs(download)
    environment = dict(os.environ, VESMAR_HOME=home, XDG_RUNTIME_DIR=runtime,
                       VESMAR_LOGON_FILE=logon, VESMAR_HEADLESS='1',
                       QT_QPA_PLATFORM='offscreen')
    run = subprocess.run(
        [os.path.join(build, 'apps', 'VesmarControl'), ticket, '-downloadFolder', download],
        env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True, timeout=DEADLINE_SECONDS)
    lines = [line for line in run.stderr.splitlines()
             if ': delivery: ' in line or ': error: ' in line or 'failed' in line]
    return run.returncode, lines, download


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    build = os.path.abspath(parser.parse_args().build)
    problems = []
    with tempfile.TemporaryDirectory(prefix='vsm-headless-delivery-') as work:
        server_folder = os.path.join(work, 'server')
        os.makedirs(server_folder)
        stand_in, ports = start_stand_in(server_folder)
        try:
            if ports is None:
                print('the stand-in server did not start (a module missing?)')
                return 77
            for name, password, number in (('ann', 'annpw', 11), ('bob', 'bobpw', 12)):
                answer = command(ports, cmd='add_account', name=name, password=password,
                                 user_id=number)
                if not answer.get('ok'):
                    print('the stand-in refused the account of %s' % name)
                    return 1
            code, lines, summaries = send(build, work, ports)
            print('\n'.join(lines))
            if code != 0:
                problems.append('VesmarControl ended with %d' % code)
            if not any(line.endswith('Delivery sent successfully.') for line in lines):
                problems.append('the send did not end with "Delivery sent successfully."')
            media = os.path.join(server_folder, 'media')
            stored = [name for _, _, names in os.walk(media) for name in names]
            if not stored:
                problems.append('the media server holds nothing')
            if any(name.endswith('.inc') for name in stored):
                problems.append('files left unfinished on the media server: %s'
                                % sorted(n for n in stored if n.endswith('.inc')))
            saved = os.listdir(summaries)
            if len(saved) != 1:
                problems.append('summaries saved: %d, not 1' % len(saved))
            elif os.stat(os.path.join(summaries, saved[0])).st_mode & 0o077:
                problems.append('the summary is readable by others')
            if not problems:
                code, lines, download = receive(build, work, ports,
                                                os.path.join(summaries, saved[0]))
                print('\n'.join(lines))
                if code != 0:
                    problems.append('the receiving VesmarControl ended with %d' % code)
                if not any(line.endswith('Delivery received successfully.') for line in lines):
                    problems.append('the receive did not end with '
                                    '"Delivery received successfully."')
                received = os.path.join(download, 'take')
                if not os.path.isdir(received):
                    problems.append('nothing was received into the download folder')
                else:
                    problems += trees_differ(os.path.join(work, 'take'), received)
        finally:
            stand_in.send_signal(signal.SIGTERM)
            try:
                stand_in.wait(10)
            except subprocess.TimeoutExpired:
                stand_in.kill()
                stand_in.wait()
    for problem in problems:
        print('FAIL: ' + problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

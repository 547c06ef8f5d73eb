"""The demo's delivery: ann delivers a folder to bob by key.

Once the two-user session is over, ann's VesmarControl runs headless with
the delivery flags and sends a folder (the session's WAVE, a text, random
bytes, an empty file and a nested folder) to bob's address; the summary it
saves privately holds his key. Bob's VesmarControl, given the key in a ticket
file, receives the delivery into a folder of his own, and `diff -r` compares
it with ann's. What is printed is what was sent, the key's shape (never the
key), the sizes, times and MB/s, and the verdict.
"""

import os
import re
import shutil
import signal
import subprocess
import time

RECIPIENT = 'bob@example.org'
FOLDER_NAME = 'Take 1 stems'
KEY_PATTERN = re.compile(r'^Key:\s+(\S+)', re.MULTILINE)
# The key alphabet's characters, shown as their count only.
KEY_SHAPE = re.compile(r'[0-9a-z]', re.IGNORECASE)
# Past the 10 MiB by which a delivery may outgrow its announced size: it
# arrives only when the size the sender announced reaches the recipient.
RANDOM_BYTES = 12 << 20


class DeliveryFailed(Exception):
    pass


def make_folder(root, wave):
    os.makedirs(os.path.join(root, 'takes', 'alt'))
    shutil.copyfile(wave, os.path.join(root, 'riff.wav'))
    with open(os.path.join(root, 'notes.txt'), 'w') as file:
        file.write('Riff, take 1: 10 s, 44.1 kHz, 16-bit stereo\n')
    with open(os.path.join(root, 'takes', 'noise.bin'), 'wb') as file:
        file.write(os.urandom(RANDOM_BYTES))
    open(os.path.join(root, 'takes', 'alt', 'empty.txt'), 'w').close()


def folder_bytes(root):
    return sum(os.path.getsize(os.path.join(top, name))
               for top, _, names in os.walk(root) for name in names)


def write_private(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, 'w') as file:
        file.write(text)


def run_control(build, user, arguments, lines_path, seconds, groups):
    """VesmarControl headless for the user, in a process group of its own;
    its lines go to lines_path. The exit status and the seconds it took."""
    environment = dict(os.environ, VESMAR_HOME=user.home,
                       XDG_RUNTIME_DIR=os.path.join(user.home, 'run'),
                       VESMAR_LOGON_FILE=user.logon_file, VESMAR_HEADLESS='1',
                       QT_QPA_PLATFORM='offscreen')
    started = time.monotonic()
    with open(lines_path, 'w') as lines:
        process = subprocess.Popen([os.path.join(build, 'apps', 'VesmarControl')] + arguments,
                                   env=environment, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=lines,
                                   start_new_session=True)
        groups.add('%s\'s delivery' % user.name, process.pid)
        try:
            code = process.wait(max(seconds, 1))
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise DeliveryFailed('%s\'s delivery did not end in time' % user.name)
    return code, time.monotonic() - started


def ended_with(lines_path, text):
    with open(lines_path) as file:
        return any(line.rstrip().endswith(text) for line in file)


def deliver(clock, build, work, wave, ann, bob, groups, megabytes_per_second):
    source = os.path.join(work, FOLDER_NAME)
    make_folder(source, wave)
    size = folder_bytes(source)
    clock.say('ann delivers the folder "%s" to %s: riff.wav, notes.txt, takes/noise.bin '
              '(random), takes/alt/empty.txt; %d bytes' % (FOLDER_NAME, RECIPIENT, size))

    recipients = os.path.join(ann.home, 'recipients')
    write_private(recipients, RECIPIENT + '\n')
    summaries = os.path.join(ann.home, 'summaries')
    os.makedirs(summaries, mode=0o700)
    sent_lines = os.path.join(ann.home, 'delivery-send.txt')
    code, took = run_control(build, ann, ['-deliverySource', source,
                                          '-deliveryRecipients', recipients,
                                          '-summaryFolder', summaries],
                             sent_lines, clock.left(), groups)
    if code != 0 or not ended_with(sent_lines, 'Delivery sent successfully.'):
        raise DeliveryFailed('ann\'s send did not succeed (exit %s; see %s)' % (code, sent_lines))
    clock.say('ann\'s VesmarControl packed and sent it in %.2f s (%.1f MB/s): '
              '"Delivery sent successfully."' % (took, megabytes_per_second(size, took)))

    saved = os.listdir(summaries)
    if len(saved) != 1:
        raise DeliveryFailed('ann saved %d summaries, not 1' % len(saved))
    if os.stat(os.path.join(summaries, saved[0])).st_mode & 0o077:
        raise DeliveryFailed('the summary, which holds the key, is readable by others')
    with open(os.path.join(summaries, saved[0])) as file:
        keys = KEY_PATTERN.findall(file.read())
    if len(keys) != 1:
        raise DeliveryFailed('the summary holds %d keys, not 1' % len(keys))
    key = keys[0]
    clock.say('the summary "%s" (mode 0600) holds bob\'s key, shaped %s (never shown)'
              % (saved[0], KEY_SHAPE.sub('x', key)))

    ticket = os.path.join(bob.home, 'delivery.vxn')
    write_private(ticket, key + '\n')
    received = os.path.join(bob.home, 'received')
    os.makedirs(received)
    got_lines = os.path.join(bob.home, 'delivery-receive.txt')
    code, took = run_control(build, bob, [ticket, '-downloadFolder', received], got_lines,
                             clock.left(), groups)
    if code != 0 or not ended_with(got_lines, 'Delivery received successfully.'):
        raise DeliveryFailed('bob\'s receive did not succeed (exit %s; see %s)'
                             % (code, got_lines))
    arrived = os.path.join(received, FOLDER_NAME)
    clock.say('bob\'s VesmarControl received it by his key in %.2f s (%.1f MB/s) into %s: '
              '"Delivery received successfully."' % (took, megabytes_per_second(size, took),
                                                   arrived))
    compared = subprocess.run(['diff', '-r', source, arrived], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
    if compared.returncode != 0:
        raise DeliveryFailed('diff -r: bob\'s folder differs from ann\'s:\n' + compared.stdout)
    clock.say('diff -r: bob\'s "%s" equals ann\'s (%d bytes)' % (FOLDER_NAME, folder_bytes(arrived)))
    return {'delivery_bytes': size}

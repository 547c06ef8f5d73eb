"""A delivery of 10,000 files of 4 KiB sent and received as two whole
VesmarControl headless runs through the stand-in, beside `tar cz` + `cp` +
`tar xz` of the same folder, in turns.

    whole_program_delivery.py --build BUILD_FOLDER [--rounds N] [--files N]

Each round runs ann's send, bob's receive (into a fresh folder) and the tar
yardstick one after the other, and the order of the delivery and the
yardstick alternates from round to round, so that both see the same moments
of a busy machine. It prints each round and the medians: the send, the
receive, the whole delivery and tar's, and the delivery's time over tar's.
Every received folder must equal the source (as diff -r would say). Ends
non-zero on any failure: a run that does not end with status 0, a folder that
differs, tar that fails, or the stand-in that does not start.
"""

import argparse
import contextlib
import io
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'delivery'))

import headless_delivery as headless  # noqa: E402

FILE_SIZE = 4096
FILES_PER_FOLDER = 1000


def note_bytes(size, draw):
    """Session notes: lines of numbers that compress to about a third, as
    bench_delivery_files' files do."""
    lines = []
    length = 0
    while length < size:
        line = 'take %u bar %u: gain %u.%02u dB, pan %u, marker %08x\n' % (
            draw.randrange(40), draw.randrange(400), draw.randrange(24), draw.randrange(100),
            draw.randrange(128), draw.getrandbits(32))
        lines.append(line)
        length += len(line)
    return ''.join(lines)[:size].encode()


def make_corpus(root, files):
    draw = random.Random(files)
    for index in range(files):
        folder = os.path.join(root, 'set %02d' % (index // FILES_PER_FOLDER))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, 'take %05d.txt' % index), 'wb') as file:
            file.write(note_bytes(FILE_SIZE, draw))


def timed(run):
    started = time.monotonic()
    run()
    return time.monotonic() - started


def deliver(bench, source, round_number):
    """ann's send and bob's receive, each a whole program run; the seconds of
    each."""
    summaries = os.path.join(bench.work, 'summaries-%d' % round_number)
    os.makedirs(summaries, mode=0o700)
    recipients = os.path.join(bench.work, 'recipients')
    if not os.path.exists(recipients):
        headless.write_private(recipients, 'bob@example.org\n')
    outcome = {}

    def send():
        outcome['send'] = bench.run('ann', ['-deliverySource', source, '-deliveryRecipients',
                                            recipients, '-summaryFolder', summaries])

    sent = timed(send)
    problems = []
    with contextlib.redirect_stdout(io.StringIO()) as said:
        headless.sent_whole(bench, *reversed(outcome['send']), problems)
    if problems:
        print(said.getvalue())
        raise headless.Failure('; '.join(problems))
    summary, _ = headless.summary_keys(summaries)
    download = os.path.join(bench.work, 'received-%d' % round_number)
    os.makedirs(download)
    ticket = os.path.join(bench.home('bob'), 'delivery-%d.vxn' % round_number)
    shutil.copyfile(summary, ticket)
    os.chmod(ticket, 0o600)
    arguments = [ticket, '-downloadFolder', download]

    def receive():
        outcome['receive'] = bench.run('bob', arguments)

    received = timed(receive)
    with contextlib.redirect_stdout(io.StringIO()) as said:
        headless.check_received(outcome['receive'][1], outcome['receive'][0], download, source,
                                'bob', problems)
    if problems:
        print(said.getvalue())
        raise headless.Failure('; '.join(problems[:5]))
    shutil.rmtree(download)
    return sent, received


def tar_copy_untar(work, source):
    archive = os.path.join(work, 'sent.tar.gz')
    copy = os.path.join(work, 'received.tar.gz')
    out = os.path.join(work, 'untarred')
    os.makedirs(out)

    def run():
        subprocess.run(['tar', 'czf', archive, '-C', os.path.dirname(source),
                        os.path.basename(source)], check=True)
        subprocess.run(['cp', archive, copy], check=True)
        subprocess.run(['tar', 'xzf', copy, '-C', out], check=True)

    seconds = timed(run)
    differ = headless.trees_differ(source, os.path.join(out, os.path.basename(source)))
    if differ:
        raise headless.Failure('tar: ' + differ[0])
    for path in (archive, copy):
        os.remove(path)
    shutil.rmtree(out)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--files', type=int, default=10000)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='vsm-whole-delivery-')
    bench = None
    try:
        source = os.path.join(work, 'takes')
        make_corpus(source, options.files)
        bench = headless.Bench(os.path.abspath(options.build), work)
        if bench.ports is None:
            print('the stand-in did not start')
            return 1
        bench.add_accounts()
        rows = []
        for number in range(options.rounds):
            if number % 2:
                tar = tar_copy_untar(work, source)
                sent, received = deliver(bench, source, number)
            else:
                sent, received = deliver(bench, source, number)
                tar = tar_copy_untar(work, source)
            rows.append((sent, received, sent + received, tar))
            print('round %d: send %.3f s, receive %.3f s, delivery %.3f s, tar %.3f s, %.2fx'
                  % (number + 1, sent, received, sent + received, tar, (sent + received) / tar),
                  flush=True)
        medians = [statistics.median(column) for column in zip(*rows)]
        ratios = statistics.median(row[2] / row[3] for row in rows)
        print('median of %d rounds, %d files of %d bytes: send %.3f s, receive %.3f s, '
              'delivery %.3f s; tar cz + cp + tar xz %.3f s; delivery / tar %.2fx (median of '
              'each round\'s own ratio); load %.1f'
              % (len(rows), options.files, FILE_SIZE, *medians, ratios, os.getloadavg()[0]))
        return 0
    except (headless.Failure, subprocess.CalledProcessError, OSError) as error:
        print('failed: %s' % error)
        return 1
    finally:
        if bench is not None:
            bench.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())

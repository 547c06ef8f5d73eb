"""Where receives of the headless control application put a delivery, and
what a receive stopped at its first or last steps leaves, through the
stand-in server.

    headless_receive_places.py --build BUILD_FOLDER --case CASE

  ownfolder   ann sends to bob and carol. bob's receive into a folder stops
              midway through the spool; carol receives into the same folder
              meanwhile, then bob's program is killed and -autoResume
              finishes it: each has a folder of their own, equal to the
              source, and no file arrives twice.
  claimtaken  bob's receive into a folder is killed at the sync of its first
              state (it named its folder, not yet made); carol's receive
              into the same folder makes that folder and waits on a media
              server that does not answer, nothing in it yet; bob's -autoResume makes a
              folder of his own rather than go on in hers, and each, carol
              resumed after a kill, ends with a folder equal to the source.
  linkedfolder  bob's receive is killed midway; his delivery's folder is then
              moved away and a link to a folder outside put in its place:
              -autoResume says the folder is no longer there and keeps the
              delivery; the ticket again receives into a new folder. Nothing
              is ever written through the link.
  cleanupkilled  bob's receive is killed (by strace) during its clean-up after
              "Delivery received successfully.": at the removal of its spool,
              of its restore record, and for one file sent alone at the
              removal of its work folder. The next start (-autoResume, or the
              ticket opened again) finishes the clean-up without receiving
              the delivery again: the one folder equals the source, and no
              state file stays.
  firstrename bob's receive is killed (by strace) at its first and its
              second rename (of its state file): the ticket opened again, or
              -autoResume and then the ticket, receives the delivery into one
              folder, with no empty folder left beside it.

  cancelunpack bob cancels (SIGUSR2) his receive while it restores the
              delivery (slowed by strace): it ends with status 4, and nothing
              is left in the download folder, no empty folder either.

Skipped (77) without strace, or when the stand-in cannot start.
"""

import filecmp
import os
import shutil
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import headless_delivery as headless  # noqa: E402
from headless_delivery import (killed_at, received_once, receive, send,  # noqa: E402
                               sent_to_one, sent_whole, show, strace_or_skip, summary_keys,
                               ticket_of, trees_differ, RECIPIENTS)

RECEIVED = 'Delivery received successfully.'


def spool_of(bench):
    return os.path.basename(headless.stored_spool(bench))


def sent_to_both(bench, source, problems):
    """ann's send to both recipients and a folder "shared" for their
    receives: the keys, the folder and the arguments of a user's receive
    into it; None when the send failed."""
    arguments, summaries = send(bench, source, RECIPIENTS)
    code, lines = bench.run('ann', arguments)
    sent_whole(bench, lines, code, problems)
    if problems:
        return None
    _, keys = summary_keys(summaries)
    shared = os.path.join(bench.work, 'shared')
    os.makedirs(shared)

    def receive_into_shared(user, key):
        return [receive(bench, user, ticket_text=key + '\n')[0][0], '-downloadFolder', shared]

    return keys, shared, receive_into_shared


def received_whole(code, lines):
    """Shows the run's lines: whether it ended saying the delivery was
    received."""
    show(lines)
    return code == 0 and any(RECEIVED in line for line in lines)


def each_received_whole(shared, source, problems):
    """The shared folder holds a folder for each receive, each equal to the
    source."""
    folders = sorted(os.listdir(shared))
    if folders != ['take', 'take 1']:
        problems.append('the shared folder holds %s, not a folder for each' % folders)
    for folder in folders:
        differences = trees_differ(os.path.join(shared, folder), source)
        if differences:
            problems.append('%s differs from the source: %s' % (folder, differences[:5]))


def case_own_folder(bench, source, problems):
    sent = sent_to_both(bench, source, problems)
    if not sent:
        return []
    keys, shared, receive_into_shared = sent

    # bob's spool stops midway, partly written into his folder.
    bench.command(cmd='media_faults', cut_data_after=2000, cut_file=spool_of(bench),
                  cut_direction='retrieve', hang_at_cut=True)
    bob = bench.start('bob', receive_into_shared('bob', keys[0]))
    def spool_begun():
        folder = os.path.join(shared, 'take')
        partial = [os.path.join(folder, name) for name in
                   (os.listdir(folder) if os.path.isdir(folder) else [])
                   if name.endswith('_spool.vxsf.inc')]
        return partial and \
            os.path.exists(bench.state_file('bob'))

    bench.wait_for("bob's spool", spool_begun, bob)
    code, lines = bench.run('carol', receive_into_shared('carol', keys[1]))
    if not received_whole(code, lines):
        problems.append('carol: her receive beside bob\'s ended %s without success' % code)
    bob.send_signal(signal.SIGKILL)
    bob.wait()
    bench.command(cmd='media_faults')
    code, lines = bench.run('bob', ['-autoResume'])
    if not received_whole(code, lines):
        problems.append('bob: his resume ended %s without success' % code)
    each_received_whole(shared, source, problems)
    return keys


def case_claim_taken(bench, source, problems):
    strace = strace_or_skip()
    sent = sent_to_both(bench, source, problems)
    if not sent:
        return []
    keys, shared, receive_into_shared = sent

    # The first sync of bob's state folder follows the rename of his first
    # state, which names his folder before it is made.
    state_folder = os.path.dirname(bench.state_file('bob'))
    os.makedirs(state_folder, exist_ok=True)
    code, lines = bench.finish(bench.start('bob', receive_into_shared('bob', keys[0]),
                                           wrapper=killed_at(strace, state_folder, ('fsync',))))
    if code == 0 or not os.path.exists(bench.state_file('bob')) or os.listdir(shared):
        show(lines)
        problems.append('bob: not killed between naming his folder and making it (%s, %s)'
                        % (code, sorted(os.listdir(shared))))
        return keys
    # carol's first command to the media server is never answered: her
    # folder is made and stays empty while she waits.
    heard = len(bench.command(cmd='media_report')['commands'])
    bench.command(cmd='media_faults', stop_reading=True)
    carol = bench.start('carol', receive_into_shared('carol', keys[1]))
    bench.wait_for("carol's wait on the media server", lambda: os.path.isdir(
        os.path.join(shared, 'take')) and len(bench.command(cmd='media_report')['commands']) >
        heard, carol)
    code, lines = bench.run('bob', ['-autoResume'])
    if not received_whole(code, lines):
        problems.append('bob: his resume ended %s without success' % code)
    # Killed while she still waits (on a slow machine her wait may have timed
    # out and her receive gone on), then resumed.
    if carol.poll() is None:
        carol.send_signal(signal.SIGKILL)
        carol.wait()
        code, lines = bench.run('carol', ['-autoResume'])
    else:
        code, lines = bench.finish(carol)
    if not received_whole(code, lines):
        problems.append('carol: her receive ended %s without success' % code)
    each_received_whole(shared, source, problems)
    return keys


def case_linked_folder(bench, source, problems):
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    headless.hang_next_transfer(bench)
    process = bench.start('bob', arguments)
    bench.wait_for('the download', lambda: bench.media_commands('RETR') and
                   os.path.exists(bench.state_file('bob')), process)
    headless.interrupted(bench, process, signal.SIGKILL, 'bob', problems)
    folder = os.path.join(download, 'take')
    outside = os.path.join(bench.work, 'outside')
    os.makedirs(outside)
    os.rename(folder, os.path.join(bench.work, 'moved'))
    os.symlink(outside, folder)
    code, lines = bench.run('bob', ['-autoResume'])
    headless.expect_failure(lines, code, 2, 'Unable to resume delivery: the folder "%s"' % folder,
                            'bob (resumed through a link)', problems)
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob (resumed through a link): the state file is gone')
    code, lines = bench.run('bob', arguments)
    if not received_whole(code, lines):
        problems.append('bob (the ticket again): ended %s without success' % code)
    if os.listdir(outside):
        problems.append('written through the link: %s' % sorted(os.listdir(outside)))
    received = [name for name in os.listdir(download) if name != 'take']
    if len(received) != 1 or trees_differ(os.path.join(download, received[0]), source):
        problems.append('bob (the ticket again): the download folder holds %s'
                        % sorted(os.listdir(download)))
    return keys


def finished_clean_up(bench, user, lines, code, download, source, who, problems):
    """A start after the receive arrived: it says so, receives nothing again,
    leaves the source alone in the download folder and no state file."""
    show(lines)
    before = len(problems)
    if code != 0:
        problems.append('%s: the program ended with %s' % (who, code))
    if not any('was received whole into' in line for line in lines):
        problems.append('%s: no line says the delivery had arrived' % who)
    if any('Receiving' in line for line in lines):
        problems.append('%s: the delivery was received again' % who)
    if os.listdir(download) != [os.path.basename(source)]:
        problems.append('%s: the download folder holds %s' % (who, sorted(os.listdir(download))))
    received = os.path.join(download, os.path.basename(source))
    differences = trees_differ(received, source) if os.path.isdir(source) else \
        ([] if filecmp.cmp(received, source, shallow=False) else ['the file differs'])
    if differences:
        problems.append('%s: %s' % (who, differences[:5]))
    if os.path.exists(bench.state_file(user)):
        problems.append('%s: the state file stays' % who)
    if len(problems) > before:
        return False
    print('%s: cleaned up, received once' % who)
    return True


def case_cleanup_killed(bench, source, problems):
    strace = strace_or_skip()
    single = os.path.join(bench.work, 'solo take.wav')
    headless.write_wave(single, os.urandom(240000))
    rounds = iter(range(1, 100))
    for sent_source in (source, single):
        # One summary at a time in the folder the send saves it in.
        shutil.rmtree(os.path.join(bench.work, 'summaries'), ignore_errors=True)
        sent = sent_to_one(bench, sent_source, problems)
        if not sent:
            return []
        summary, keys = sent
        work = 'take_%s_spool' % ticket_of(keys[0])[:8] if sent_source == source else \
            'solo take.wav_%s_spool' % ticket_of(keys[0])[:8]
        name = os.path.basename(sent_source)
        if sent_source == source:
            points = [('its spool', os.path.join(name, work + '.vxsf'), ('unlink', 'unlinkat')),
                      ('its restore record', os.path.join(name, work + '.vxss.restored'),
                       ('unlink', 'unlinkat'))]
        else:
            aside = '.%s.receiving' % name
            points = [('its spool', os.path.join(aside, work + '.vxsf'), ('unlink', 'unlinkat')),
                      ('its work folder', aside, ('rmdir', 'unlinkat'))]
        for point, path, calls in points:
            for way in ('-autoResume', 'the ticket'):
                user = 'bob%d' % next(rounds)
                who = '%s (%s killed at the removal of %s, then %s)' % (user, name, point, way)
                arguments, download = receive(bench, user, ticket_path=summary)
                wrapper = killed_at(strace, os.path.join(download, path), calls)
                code, lines = bench.finish(bench.start(user, arguments, wrapper=wrapper))
                if code == 0 or not any(RECEIVED in line for line in lines):
                    show(lines)
                    problems.append('%s: the receive was not killed in its clean-up (%s)'
                                    % (who, code))
                    return keys
                code, lines = bench.run(user, ['-autoResume'] if way == '-autoResume'
                                        else arguments)
                if not finished_clean_up(bench, user, lines, code, download, sent_source, who,
                                         problems):
                    return keys
    return keys


def case_first_rename(bench, source, problems):
    strace = strace_or_skip()
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    rounds = iter(range(1, 100))
    for when in (1, 2):
        for way in ('the ticket', '-autoResume'):
            user = 'bob%d' % next(rounds)
            who = '%s (killed at its rename %d, then %s)' % (user, when, way)
            arguments, download = receive(bench, user, ticket_path=summary)
            # Its first renames name its state file.
            wrapper = killed_at(strace, None, ('rename', 'renameat', 'renameat2'), when)
            code, lines = bench.finish(bench.start(user, arguments, wrapper=wrapper))
            if code == 0:
                show(lines)
                problems.append('%s: the receive was not killed there' % who)
                return keys
            if way == '-autoResume':
                code, lines = bench.run(user, ['-autoResume'])
                if not os.path.exists(bench.state_file(user)) and code != 0:
                    code, lines = bench.run(user, arguments)
            else:
                code, lines = bench.run(user, arguments)
            if not received_once(bench, user, lines, code, download, source, who, problems):
                return keys
    return keys


def case_cancel_unpack(bench, source, problems):
    strace = strace_or_skip()
    sent = sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    arguments, download = receive(bench, 'bob', ticket_path=summary)
    # The restore's renames after its first two (the script's and the first
    # file's) each wait a second: long enough to cancel it midway.
    slowed = [strace, '-f', '-o', '/dev/null', '-e', 'trace=renameat2',
              '-e', 'inject=renameat2:delay_enter=1000000:when=3+']
    process = bench.start('bob', arguments, wrapper=slowed)
    received = os.path.join(download, 'take')
    bench.wait_for('the restore', lambda: os.path.isdir(received) and any(
        name in os.listdir(received) for name in os.listdir(source)), process)
    # The signal goes to the program, not to the strace that runs it.
    with open('/proc/%d/task/%d/children' % (process.pid, process.pid)) as children:
        os.kill(int(children.read().split()[0]), signal.SIGUSR2)
    code, lines = bench.finish(process)
    show(lines)
    if code != 4 or not any(line.endswith('delivery: Cancelled') for line in lines):
        problems.append('bob: the cancelled restore ended %s without saying it was cancelled'
                        % code)
    if os.listdir(download):
        problems.append('bob: the cancel left %s in the download folder'
                        % sorted(os.path.relpath(os.path.join(top, name), download)
                                 for top, folders, files in os.walk(download)
                                 for name in folders + files))
    if os.path.exists(bench.state_file('bob')):
        problems.append('bob: the state file stays')
    return keys


CASES = {'ownfolder': case_own_folder, 'claimtaken': case_claim_taken,
         'linkedfolder': case_linked_folder,
         'cleanupkilled': case_cleanup_killed,
         'firstrename': case_first_rename, 'cancelunpack': case_cancel_unpack}


if __name__ == '__main__':
    sys.exit(headless.run_case(CASES, 'vsm-receive-places-'))

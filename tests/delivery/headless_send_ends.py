"""How a send ends when it is stopped after the server finished it, or when it
can never go on, and what a failed receive leaves, with the headless control
application through the stand-in server.

    headless_send_ends.py --build BUILD_FOLDER --case CASE

  finishedonce  ann's send is killed (by strace) after the server answered
           its finish: at the removal of its state file, its summary saved,
           and at the saving of its summary. Each time -autoResume says the
           delivery was finished before, never asks the server to finish it
           again, leaves one summary (saved by the resume only when the first
           run had not, and once even when that resume is killed in turn) and
           nothing to resume; bob receives it whole.
           Skipped (77) without strace.
  pastlimit ann's folder holds a file of 4 GiB - 1 MiB (sparse) that grows
           by 2 MiB while the server holds the answer to her create: the send
           ends with status 4 naming the file and the 4 GiB limit, never a
           full disk, and keeps nothing, so her next send goes through.
  failedreceive bob's receive fails at the restore (the test library preloaded
           fills his download folder): no summary, which would hold his key,
           is saved in his state folder.

Cases share the stand-in, the program's copy and the checks of
headless_delivery.py. Exits 77 when the stand-in cannot start.
"""

import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import headless_delivery as hd  # noqa: E402

FINISHED_BEFORE = 'finished before the interruption'
SUMMARY_NAME = 'take Summary.txt'


def finishes_of_last(bench):
    return bench.command(cmd='deliveries')['deliveries'][-1]['finished']


def case_finished_once(bench, source, problems):
    strace = hd.strace_or_skip()
    state = bench.state_file('ann')
    keys = []
    for name, summary_saved, target, calls in (
            ('at the removal of its state file', True, lambda s: state, ('unlink', 'unlinkat')),
            ('at the saving of its summary', False,
             lambda s: os.path.join(s, SUMMARY_NAME), ('unlink', 'unlinkat', 'open', 'openat'))):
        who = 'ann (killed %s)' % name
        summaries = os.path.join(bench.work, 'summaries ' + name.split()[-1])
        os.makedirs(summaries, mode=0o700)
        arguments, _ = hd.send(bench, source, hd.RECIPIENTS[:1])
        arguments[arguments.index('-summaryFolder') + 1] = summaries
        code, lines = bench.finish(
            bench.start('ann', arguments, wrapper=hd.killed_at(strace, target(summaries), calls)))
        hd.show(lines)
        if code != -signal.SIGKILL or not any(line.endswith('Delivery sent successfully.')
                                              for line in lines):
            problems.append('%s: not killed after the finish (%s)' % (who, code))
            return keys
        if os.path.exists(os.path.join(summaries, SUMMARY_NAME)) != summary_saved:
            problems.append('%s: the summary was %ssaved before the kill'
                            % (who, '' if not summary_saved else 'not '))
        if not os.path.exists(state):
            problems.append('%s: no state file stays' % who)
            return keys

        if not summary_saved:
            # The resume that saved it is killed in turn before its record
            # goes: the next one must not save it again.
            code, lines = bench.finish(bench.start(
                'ann', ['-autoResume', '-summaryFolder', summaries],
                wrapper=hd.killed_at(strace, state, ('unlink', 'unlinkat'))))
            hd.show(lines)
            if code != -signal.SIGKILL or not os.path.exists(state):
                problems.append('%s: the resume was not killed at its state file (%s)'
                                % (who, code))
                return keys
        code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
        who = who + ', then -autoResume'
        hd.sent_whole(bench, lines, code, problems, who)
        if not any(FINISHED_BEFORE in line for line in lines):
            problems.append('%s: no line says the delivery was finished before' % who)
        if finishes_of_last(bench) != 1:
            problems.append('%s: the server finished the delivery %d times, not once'
                            % (who, finishes_of_last(bench)))
        left = [n for n in os.listdir(os.path.dirname(state)) if n.startswith('aborted.vxn')]
        if left:
            problems.append('%s: left %s in the state folder' % (who, left))
        if problems:
            return keys
        summary, sent_keys = hd.summary_keys(summaries)
        keys += sent_keys
        user = 'bob' + name.split()[-1]
        arguments, download = hd.receive(bench, user, ticket_path=summary)
        code, lines = bench.run(user, arguments)
        hd.check_received(lines, code, download, source, user, problems)
    return keys


FOUR_GIB = 1 << 32
MIB = 1 << 20


def case_past_limit(bench, source, problems):
    folder = os.path.join(bench.work, 'huge take')
    os.makedirs(folder)
    huge = os.path.join(folder, 'huge.bin')
    with open(huge, 'wb') as file:
        file.truncate(FOUR_GIB - MIB)
    with open(os.path.join(folder, 'notes.txt'), 'w') as file:
        file.write('take 7\n')
    bench.command(cmd='next_answer', type=hd.CREATE_DELIVERY_REQUEST, action='withhold')
    arguments, _ = hd.send(bench, folder, hd.RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('the create', lambda: bench.command(cmd='deliveries')['deliveries'], process)
    with open(huge, 'r+b') as file:
        file.truncate(FOUR_GIB + MIB)
    bench.command(cmd='release', type=hd.CREATE_DELIVERY_REQUEST)
    code, lines = bench.finish(process)
    who = 'ann (a file grown past 4 GiB)'
    hd.expect_failure(lines, code, 4, '"huge.bin" has grown to %d bytes' % (FOUR_GIB + MIB),
                      who, problems)
    if not any('4 GiB' in line for line in lines if ': error: ' in line):
        problems.append('%s: no failure line names the 4 GiB limit' % who)
    if any('disk' in line for line in lines if ': error: ' in line):
        problems.append('%s: the failure speaks of a disk' % who)
    if os.path.exists(bench.state_file('ann')):
        problems.append('%s: its state file stays' % who)
    os.remove(huge)
    # Nothing of it is kept: her next send goes through.
    arguments, summaries = hd.send(bench, source, hd.RECIPIENTS[:1])
    code, lines = bench.run('ann', arguments)
    hd.sent_whole(bench, lines, code, problems, 'ann (the next send)')
    return hd.summary_keys(summaries)[1] if not problems else []


def case_failed_receive(bench, source, problems):
    received = hd.received_on_a_full_disk(
        bench, source, problems,
        lambda: sum(os.path.getsize(path) for path in bench.media_files()) + 16384,
        'disk is full', 'bob (full at the restore)')
    if not received:
        return []
    keys = received[0]
    state_folder = os.path.dirname(bench.state_file('bob'))
    saved = [name for name in os.listdir(state_folder) if 'Summary' in name]
    if saved:
        problems.append('bob (full at the restore): saved %s in his state folder' % saved)
    return keys


CASES = {'finishedonce': case_finished_once, 'pastlimit': case_past_limit,
         'failedreceive': case_failed_receive}


if __name__ == '__main__':
    sys.exit(hd.run_case(CASES, 'vsm-headless-send-ends-'))

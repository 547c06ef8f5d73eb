"""The windowed program's questions meeting a signal, a second start or a
typo, with ann's kept send resumed under an X server of its own.

    windowed_questions.py --build BUILD_FOLDER --case CASE

  cancelpause   SIGUSR1 while Cancel's question is up, then No: the send
                stays paused, as the window says, and SIGUSR1 resumes it
  resumeticket  a ticket handed over while the resume question is up: the
                second start ends 0, and once the answer (No) is given the
                ticket opens, asking for its folder
  cancelticket  a ticket handed over while Cancel's question is up: once
                the answer (Yes) is given the ticket opens
  ticketcancel  SIGUSR2 while the question about a handed-over ticket is up
                over bob's receive, then Yes: that question stays in front,
                no Connect dialog over it; OK opens the ticket, while Cancel
                brings the Connect dialog
  refusedcancel SIGUSR2 while the box refusing a ticket over ann's send is
                up, then Yes and OK: the Connect dialog comes; the program
                does not end with the box
  wrongpassword a mistyped password after Yes to the resume question: the
                right one then resumes the send, which the server finishes
  headlesscopy  a windowed start beside a copy without windows: with no
                arguments or with a ticket it says why it did nothing and
                fails; the copy's delivery goes on without an error of its own
  terminated    SIGTERM under a headless send: one line says it is kept, none
                says it was cancelled

Exits 77 when the stand-in, the X server or xdotool is missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'delivery'))
sys.path.insert(0, HERE)

import headless_delivery as delivery  # noqa: E402
import headless_signals as signals  # noqa: E402

SKIPPED = 77
CANCEL_TITLE = 'Cancel Delivery Operation'
RESUME_TITLE = 'Resume Previous Delivery Operation'
FOLDER_TITLE = 'Please select a folder for this delivery'
CONNECT_TITLE = 'Connect to Vesmar Network'
# The caption of a box without one of its own.
PROGRAM_TITLE = 'VesmarControl'


class Skipped(Exception):
    pass


def screenshot(bench, x, name):
    """The screen as the user sees it, kept beside the bench's outputs."""
    folder = os.environ.get('VSM_SCREENSHOT_DIR', bench.work)
    os.makedirs(folder, exist_ok=True)
    subprocess.run(['import', '-window', 'root', os.path.join(folder, name + '.png')],
                   env=x.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def titles(x):
    """The visible windows that have a title, by window."""
    shown = {}
    for window in x.windows(''):
        name = subprocess.run(['xdotool', 'getwindowname', window], env=x.environment(),
                              capture_output=True, text=True).stdout.strip()
        if name:
            shown[window] = name
    return shown


def titled(x, title):
    """The visible windows whose whole title is title (one the program's name
    stands in for is not found by a search of titles)."""
    return [window for window, name in titles(x).items() if name == title]


def kept_send(bench, source):
    """ann's send killed under its hanging upload: its state file stays."""
    process, summaries, _ = delivery.start_hung_send(bench, source)
    process.send_signal(signal.SIGKILL)
    process.wait()
    if not os.path.exists(bench.state_file('ann')):
        raise delivery.Failure('ann: the killed send left no state file')
    return summaries


def tickets(bench, source):
    """A whole delivery to bob and carol: their keys in ticket files."""
    arguments, summaries = delivery.send(bench, source, delivery.RECIPIENTS,
                                         ['-summaryFolder', os.path.join(bench.work, 'first')])
    os.makedirs(os.path.join(bench.work, 'first'), mode=0o700)
    code, lines = bench.run('ann', arguments)
    if code != 0:
        delivery.show(lines)
        raise delivery.Failure('ann: the first send ended with %s' % code)
    _, keys = delivery.summary_keys(os.path.join(bench.work, 'first'))
    files = []
    for name, key in zip(('bob', 'carol'), keys):
        files.append(os.path.join(bench.work, name + '.vxn'))
        delivery.write_private(files[-1], key + '\n')
    return files


def carol_ticket(bench, source):
    return tickets(bench, source)[1]


def answered_resume(bench, x, summaries, answer='Return'):
    """ann's windowed start with her kept send, the resume question up."""
    process = bench.start('ann', ['-summaryFolder', summaries],
                          extra_environment=signals.windowed_program(bench, x))
    bench.wait_for('the resume question', lambda: x.windows(RESUME_TITLE), process)
    return process


def log_in(x, password):
    x.type('ann')
    x.keys('Tab')
    x.type(password)
    x.keys('Return')


def resumed_upload(bench, x, summaries):
    """ann's kept send resumed with windows, its upload hanging again."""
    delivery.hang_next_transfer(bench)
    uploads = len(bench.media_commands('STOR'))
    process = signals.windowed_resume(bench, x, summaries)
    bench.wait_for('the resumed upload',
                   lambda: len(bench.media_commands('STOR')) > uploads, process)
    return process


def pause_lines(bench, process):
    return [line for line in bench.lines(process)
            if line.endswith(('delivery: Paused', 'delivery: Resumed'))]


def transfer_paused(bench):
    """Whether the transfers' last change, in the program's logs, paused them."""
    logs = sorted((os.path.join(top, name) for top, _, names in os.walk(bench.logs)
                   for name in names), key=os.path.getmtime)
    text = ''
    for path in logs:
        with open(path, errors='replace') as file:
            text += file.read()
    return text.rfind('Entering Paused state') > text.rfind('Entering Unpaused state')


def case_cancel_pause(bench, x, source, problems):
    summaries = kept_send(bench, source)
    process = resumed_upload(bench, x, summaries)
    bench.extra.append(process)
    process.send_signal(signal.SIGUSR2)
    bench.wait_for("Cancel's question", lambda: x.windows(CANCEL_TITLE), process)
    process.send_signal(signal.SIGUSR1)
    bench.wait_for('the pause', lambda: pause_lines(bench, process), process)
    screenshot(bench, x, 'windowed-pause-under-cancel-question')
    # Return gives No: the delivery goes on, as the user left it.
    x.keys('Return')
    bench.wait_for('the answer', lambda: not x.windows(CANCEL_TITLE), process)
    bench.wait_for('the section closed', lambda: transfer_paused(bench) or
                   len(pause_lines(bench, process)) > 1, process)
    screenshot(bench, x, 'windowed-paused-after-no')
    said = pause_lines(bench, process)
    if not said or not said[-1].endswith('Paused'):
        problems.append('ann: Pause pressed under the question did not pause (said %s)' % said)
    if not transfer_paused(bench):
        problems.append('ann: after No the transfer runs, while Pause was pressed')
    process.send_signal(signal.SIGUSR1)
    bench.wait_for('the resume', lambda: len(pause_lines(bench, process)) > len(said), process)
    bench.wait_for('the transfer resumed', lambda: not transfer_paused(bench), process)
    if not pause_lines(bench, process)[-1].endswith('Resumed'):
        problems.append('ann: the second SIGUSR1 did not resume the send')
    process.send_signal(signal.SIGTERM)
    code, lines = bench.finish(process)
    delivery.show(lines)
    if code != 4 or not os.path.exists(bench.state_file('ann')):
        problems.append('ann: SIGTERM ended with %s, the send kept: %s'
                        % (code, os.path.exists(bench.state_file('ann'))))


def hand_over(bench, x, ticket):
    """A second windowed start of ann's with the ticket: its status."""
    second = bench.start('ann', [ticket], extra_environment=signals.windowed_program(bench, x))
    code, lines = bench.finish(second)
    delivery.show(lines)
    return code, lines


def case_resume_ticket(bench, x, source, problems):
    ticket = carol_ticket(bench, source)
    summaries = kept_send(bench, source)
    process = answered_resume(bench, x, summaries)
    bench.extra.append(process)
    code, _ = hand_over(bench, x, ticket)
    if code != 0:
        problems.append('the second start ended with %s, not 0' % code)
    screenshot(bench, x, 'windowed-ticket-under-resume-question')
    x.keys('alt+n')
    bench.wait_for('the ticket asking for its folder', lambda: x.windows(FOLDER_TITLE), process)
    screenshot(bench, x, 'windowed-ticket-opened-after-resume-question')
    process.send_signal(signal.SIGTERM)
    bench.finish(process)


def case_cancel_ticket(bench, x, source, problems):
    ticket = carol_ticket(bench, source)
    summaries = kept_send(bench, source)
    process = resumed_upload(bench, x, summaries)
    bench.extra.append(process)
    process.send_signal(signal.SIGUSR2)
    bench.wait_for("Cancel's question", lambda: x.windows(CANCEL_TITLE), process)
    code, _ = hand_over(bench, x, ticket)
    if code != 0:
        problems.append('the second start ended with %s, not 0' % code)
    x.keys('alt+y')
    bench.wait_for('the ticket asking for its folder', lambda: x.windows(FOLDER_TITLE), process)
    screenshot(bench, x, 'windowed-ticket-opened-after-cancel-question')
    process.send_signal(signal.SIGTERM)
    bench.finish(process)


def windowed_receive(bench, x, ticket):
    """bob's windowed receive of the ticket into a folder typed in the
    folder chooser, its download hanging."""
    delivery.hang_next_transfer(bench)
    retrieved = len(bench.media_commands('RETR'))
    process = bench.start('bob', [ticket], extra_environment=signals.windowed_program(bench, x))
    bench.extra.append(process)
    bench.wait_for('the folder chooser', lambda: x.windows(FOLDER_TITLE), process)
    folder = os.path.join(bench.work, 'into')
    os.makedirs(folder)
    x.type(folder)
    x.keys('Return')
    bench.wait_for('the download', lambda: len(bench.media_commands('RETR')) > retrieved, process)
    return process


def cancelled_under(bench, x, process, question):
    """SIGUSR2 while the question is up, then Yes to Cancel's question: the
    first question is still there to be answered, nothing over it."""
    status = set(titles(x)) - set(titled(x, question))
    process.send_signal(signal.SIGUSR2)
    bench.wait_for("Cancel's question", lambda: x.windows(CANCEL_TITLE), process)
    x.keys('alt+y')
    bench.wait_for('the status window closed',
                   lambda: not x.windows(CANCEL_TITLE) and not status & set(titles(x)),
                   process)
    problems = []
    if not titled(x, question):
        problems.append('the question went with the cancel')
    if x.windows(CONNECT_TITLE):
        problems.append('the Connect dialog covers the question')
    return problems


def case_ticket_cancel(bench, x, source, problems):
    for answer in ('Return', 'Escape'):
        mine, other = tickets(bench, source)
        process = windowed_receive(bench, x, mine)
        second = bench.start('bob', [other], extra_environment=signals.windowed_program(bench, x))
        delivery.show(bench.finish(second)[1])
        bench.wait_for("the ticket's question", lambda: titled(x, PROGRAM_TITLE), process)
        problems.extend('%s: %s' % (answer, problem)
                        for problem in cancelled_under(bench, x, process, PROGRAM_TITLE))
        screenshot(bench, x, 'windowed-ticket-question-after-cancel-' + answer.lower())
        x.keys(answer)
        # OK gives the running delivery up, gone by now, for the ticket, which
        # asks for its folder; Cancel keeps to it: the Connect dialog comes.
        after = FOLDER_TITLE if answer == 'Return' else CONNECT_TITLE
        bench.wait_for(after, lambda: x.windows(after), process)
        screenshot(bench, x, 'windowed-after-ticket-question-' + answer.lower())
        process.send_signal(signal.SIGTERM)
        bench.finish(process)
        bench.extra.remove(process)
        # The next round's delivery and receive begin afresh.
        bench.command(cmd='media_faults')
        for path in (mine, other, bench.state_file('bob'), os.path.join(bench.work, 'into')):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        shutil.rmtree(os.path.join(bench.work, 'first'))


def case_refused_cancel(bench, x, source, problems):
    ticket = carol_ticket(bench, source)
    summaries = kept_send(bench, source)
    process = resumed_upload(bench, x, summaries)
    bench.extra.append(process)
    hand_over(bench, x, ticket)
    bench.wait_for('the refusal', lambda: titled(x, PROGRAM_TITLE), process)
    problems.extend(cancelled_under(bench, x, process, PROGRAM_TITLE))
    x.keys('Return')
    bench.wait_for('the Connect dialog', lambda: x.windows(CONNECT_TITLE), process)
    screenshot(bench, x, 'windowed-connect-after-refusal-and-cancel')
    process.send_signal(signal.SIGTERM)
    bench.finish(process)


def case_wrong_password(bench, x, source, problems):
    summaries = kept_send(bench, source)
    process = answered_resume(bench, x, summaries)
    bench.extra.append(process)
    x.keys('Return')
    bench.wait_for('the Connect dialog', lambda: x.windows(CONNECT_TITLE), process)
    shown = len(x.windows(''))
    log_in(x, 'not-' + delivery.PASSWORDS['ann'])
    # The refusal's box over the dialog, then the password field again, as
    # the user meets them.
    bench.wait_for('the refusal', lambda: len(x.windows('')) > shown, process)
    screenshot(bench, x, 'windowed-resume-wrong-password')
    x.keys('Return')
    x.keys('ctrl+a')
    x.type(delivery.PASSWORDS['ann'])
    x.keys('Return')
    bench.wait_for('the resumed send finished',
                   lambda: [d['finished'] for d in bench.command(cmd='deliveries')['deliveries']]
                   == [1], process)
    screenshot(bench, x, 'windowed-resumed-after-wrong-password')
    process.send_signal(signal.SIGTERM)
    code, lines = bench.finish(process)
    delivery.show(lines)
    if os.path.exists(bench.state_file('ann')):
        problems.append('ann: the state file stays after the resumed send')


def case_headless_copy(bench, x, source, problems):
    process, _, _ = delivery.start_hung_send(bench, source)
    bench.extra.append(process)
    ticket = os.path.join(bench.work, 'some.vxn')
    delivery.write_private(ticket, 'no key here\n')
    for what, arguments, reason in (('no arguments', [], 'without windows'),
                                    ('a ticket', [ticket], 'could not take')):
        second = bench.start('ann', arguments,
                             extra_environment=signals.windowed_program(bench, x))
        code, lines = bench.finish(second)
        delivery.show(lines)
        if code == 0:
            problems.append('a windowed start with %s beside a headless copy ended 0' % what)
        if not any(': error: ' in line and reason in line for line in lines):
            problems.append('a windowed start with %s did not say why (%s)' % (what, reason))
    process.send_signal(signal.SIGTERM)
    code, lines = bench.finish(process)
    delivery.show(lines)
    errors = [line for line in lines if ': error: ' in line and 'handed over' in line]
    if errors:
        problems.append('the headless copy counts the refused file as its error: %s' % errors)


def case_terminated(bench, x, source, problems):
    process, _, _ = delivery.start_hung_send(bench, source)
    process.send_signal(signal.SIGTERM)
    code, lines = bench.finish(process)
    delivery.show(lines)
    if code != 4:
        problems.append('ann: SIGTERM ended with %s, not 4' % code)
    kept = [i for i, line in enumerate(lines) if '-autoResume' in line and ': error: ' in line]
    if len(kept) != 1:
        problems.append('ann: %d lines say the send is kept, not 1' % len(kept))
    if any('Cancelled' in line for line in lines):
        problems.append('ann: a line says the kept send was cancelled')


CASES = {
    'cancelpause': (case_cancel_pause, True),
    'resumeticket': (case_resume_ticket, True),
    'cancelticket': (case_cancel_ticket, True),
    'ticketcancel': (case_ticket_cancel, True),
    'refusedcancel': (case_refused_cancel, True),
    'wrongpassword': (case_wrong_password, True),
    'headlesscopy': (case_headless_copy, True),
    'terminated': (case_terminated, False),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--case', choices=sorted(CASES), required=True)
    arguments = parser.parse_args()
    case, windowed = CASES[arguments.case]
    problems = []
    with tempfile.TemporaryDirectory(prefix='vsm-windowed-questions-') as work:
        bench = delivery.Bench(os.path.abspath(arguments.build), work)
        bench.extra = []
        x = signals.XServer() if windowed else None
        try:
            if bench.ports is None:
                print('the stand-in server did not start (a module missing?)')
                return SKIPPED
            if x is not None and not x.display:
                print('skipped: no X server or xdotool to drive the windows')
                return SKIPPED
            bench.add_accounts()
            source = os.path.join(work, 'take')
            delivery.make_source(source)
            try:
                case(bench, x, source, problems)
            except delivery.Failure as failure:
                problems.append(str(failure))
        finally:
            # A failed step leaves no program behind on the server that goes.
            for process in bench.extra:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            if x is not None:
                x.stop()
            bench.stop()
    return delivery.reported(problems)


if __name__ == '__main__':
    sys.exit(main())

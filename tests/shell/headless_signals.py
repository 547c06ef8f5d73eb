"""The control application sending a delivery when signals reach it.

    headless_signals.py --build BUILD_FOLDER --case CASE

  pauseandinterrupt  SIGUSR1 and SIGINT: the delivery is paused, then the
             program ends by itself with status 4, keeping the delivery for
             -autoResume
  cancelandterminate  SIGUSR2 and SIGTERM: the delivery is cancelled (its
             state file goes), then the program ends with status 4 without
             saying that the signal stopped the delivery
  hangup     SIGHUP (the terminal closed) ends the send as SIGTERM does:
             status 4, kept for -autoResume, which then sends it whole
  closedoutput  standard error's reader goes away after the first line: the
             send goes on to its end (status 0) and bob receives it whole
  windowedpause  the windowed program resumes a kept send; SIGUSR1 twice
             pauses and resumes it, the program and its state file stay;
             SIGTERM then keeps it, and -autoResume sends it whole

In the first two, while ann's upload hangs the program is stopped (SIGSTOP),
both signals are sent and it is continued, so that both wait for it at once.
Each signal is named in a "signal" line and acted on. Exits 77 when the
stand-in cannot start.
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

import headless_delivery as delivery  # noqa: E402

SKIPPED = 77
KEPT_MARK = '-autoResume'
STOPPED_MARK = 'the delivery stops here'

# The signals sent together, the delivery line each batch must print, and
# whether the state file stays.
CASES = {
    'pauseandinterrupt': ((signal.SIGUSR1, signal.SIGINT), 'delivery: Paused', True),
    'cancelandterminate': ((signal.SIGUSR2, signal.SIGTERM), 'delivery: Cancelled', False),
}


def run_case(bench, source, sent, acted, kept, problems):
    process, _, _ = delivery.start_hung_send(bench, source)
    process.send_signal(signal.SIGSTOP)
    for number in sent:
        process.send_signal(number)
    process.send_signal(signal.SIGCONT)
    code, lines = bench.finish(process)
    delivery.show(lines)
    if code != 4:
        problems.append('ann: ended with %s, not 4' % code)
    for number in sent:
        name = signal.strsignal(number)
        if not any(line.endswith(': signal: ' + name) for line in lines):
            problems.append('ann: no line names the signal "%s"' % name)
    delivery.expect_line(lines, acted, 'ann', problems)
    says_kept = any(': error: ' in line and KEPT_MARK in line for line in lines)
    if says_kept != kept:
        problems.append('ann: a line says the delivery is kept: %s, not %s' % (says_kept, kept))
    # After a cancel the ending signal has no delivery left to stop.
    if not kept and any(STOPPED_MARK in line for line in lines):
        problems.append('ann: a line says the cancelled delivery stops at the signal')
    if os.path.exists(bench.state_file('ann')) != kept:
        problems.append('ann: the state file stays: %s, not %s'
                        % (os.path.exists(bench.state_file('ann')), kept))
    if any('sent successfully' in line for line in lines):
        problems.append('ann: the send reported success')


def resumed_whole(bench, source, summaries, who, problems):
    """ann's kept send resumed headless, then bob's receive of it."""
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    delivery.sent_whole(bench, lines, code, problems, who)
    delivery.received_whole(bench, summaries, source, problems, 'bob')


def case_hangup(bench, source, problems):
    process, summaries, _ = delivery.start_hung_send(bench, source)
    delivery.interrupted(bench, process, signal.SIGHUP, 'ann', problems)
    resumed_whole(bench, source, summaries, 'ann (resumed after the hang-up)', problems)


def case_closed_output(bench, source, problems):
    arguments, summaries = delivery.send(bench, source, delivery.RECIPIENTS[:1])
    process = bench.start('ann', arguments, stderr=subprocess.PIPE)
    # The reader takes one line and goes, as `| head -1` does.
    process.stderr.readline()
    process.stderr.close()
    try:
        code = process.wait(delivery.DEADLINE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        code = 'killed at the deadline'
    if code != 0:
        problems.append('ann: with standard error closed the send ended with %s, not 0' % code)
    if os.path.exists(bench.state_file('ann')):
        problems.append('ann: the state file stays after the send')
    delivery.received_whole(bench, summaries, source, problems, 'bob')


class XServer:
    """An X server of its own for the windowed program; xdotool plays the
    user at its windows."""

    # Starts a server that ends before it serves a client may take: one
    # that dies in its own start-up (a keymap its compiler could not write
    # beside another server's) is replaced rather than failing the case.
    STARTS = 3

    def __init__(self):
        self.server = None
        self.display = None
        if not (shutil.which('Xvfb') and shutil.which('xdotool')):
            return
        for _ in range(self.STARTS):
            self.server, self.display = self.start()
            if self.display and self.serves():
                return
            self.stop()
        self.server, self.display = None, None

    @staticmethod
    def start():
        read, write = os.pipe()
        # A group of its own, so that its keymap compiler goes with it.
        server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0',
                                   '1280x1024x24', '-nolisten', 'tcp'],
                                  pass_fds=(write,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as numbers:
            number = numbers.readline().strip()
        return server, ':' + number if number else None

    def serves(self):
        """Whether a client is served: a connect waits for the server's
        start-up to end, and fails once it died in it."""
        try:
            asked = subprocess.run(['xdotool', 'getdisplaygeometry'], env=self.environment(),
                                   capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return False
        return asked.returncode == 0 and self.server.poll() is None

    def stop(self):
        if self.server:
            try:
                os.killpg(self.server.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.server.wait()
            self.server = None

    def environment(self):
        return dict(os.environ, DISPLAY=self.display)

    def windows(self, title):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', title],
                               env=self.environment(), capture_output=True, text=True)
        return found.stdout.split()

    def keys(self, *keys):
        subprocess.run(['xdotool', 'key'] + list(keys), env=self.environment(), check=True)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '20', text], env=self.environment(),
                       check=True)


def windowed_program(bench, x):
    """The windows module beside the bench's program (a windowed start loads
    it only from there), and what starts the program with windows on x."""
    module = 'libVesmarControlWindows.so'
    placed = os.path.join(os.path.dirname(bench.program), module)
    if not os.path.exists(placed):
        shutil.copy2(os.path.join(bench.build, 'apps', module), placed)
    return {'VESMAR_HEADLESS': '0', 'DISPLAY': x.display, 'QT_QPA_PLATFORM': 'xcb'}


def signal_lines(bench, process, number):
    name = signal.strsignal(number)
    return [line for line in bench.lines(process) if line.endswith(': signal: ' + name)]


def windowed_resume(bench, x, summaries):
    """ann's windowed start with her kept send: Yes to the resume question,
    then her name and password in the Connect dialog, as she would type them."""
    process = bench.start('ann', ['-autoResume', '-summaryFolder', summaries],
                          extra_environment=windowed_program(bench, x))
    bench.wait_for('the resume question',
                   lambda: x.windows('Resume Previous Delivery Operation'), process)
    x.keys('Return')
    bench.wait_for('the Connect dialog', lambda: x.windows('Connect to Vesmar Network'), process)
    x.type('ann')
    x.keys('Tab')
    x.type(delivery.PASSWORDS['ann'])
    x.keys('Return')
    return process


def case_windowed_pause(bench, source, problems):
    x = XServer()
    if not x.display:
        x.stop()
        raise Skipped('no X server or xdotool to drive the windows')
    process = None
    try:
        process, summaries, _ = delivery.start_hung_send(bench, source)
        delivery.interrupted(bench, process, signal.SIGKILL, 'ann', problems)
        delivery.hang_next_transfer(bench)
        uploads = len(bench.media_commands('STOR'))
        process = windowed_resume(bench, x, summaries)
        bench.wait_for('the resumed upload',
                       lambda: len(bench.media_commands('STOR')) > uploads, process)
        # Pause, then Resume: the status window's button each time, never a
        # close.
        for times in (1, 2):
            process.send_signal(signal.SIGUSR1)
            bench.wait_for('signal line %d' % times,
                           lambda: len(signal_lines(bench, process, signal.SIGUSR1)) == times,
                           process)
        # Taken after both: had either closed the program, it would be gone.
        process.send_signal(signal.SIGTERM)
        code, lines = bench.finish(process)
    finally:
        # A failed step leaves no program behind on the server that goes.
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        x.stop()
    delivery.show(lines)
    if any('Delivery Cancelled' in line for line in lines):
        problems.append('ann (windowed): a signal cancelled the delivery')
    if code != 4:
        problems.append('ann (windowed): ended by SIGTERM with %s, not 4' % code)
    if not os.path.exists(bench.state_file('ann')):
        raise delivery.Failure('ann (windowed): the kept send lost its state file')
    resumed_whole(bench, source, summaries, 'ann (resumed after the windowed run)', problems)


class Skipped(Exception):
    pass


OTHER_CASES = {
    'hangup': case_hangup,
    'closedoutput': case_closed_output,
    'windowedpause': case_windowed_pause,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--case', choices=sorted(list(CASES) + list(OTHER_CASES)),
                        required=True)
    arguments = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix='vsm-headless-signals-') as work:
        bench = delivery.Bench(os.path.abspath(arguments.build), work)
        try:
            if bench.ports is None:
                print('the stand-in server did not start (a module missing?)')
                return SKIPPED
            for name, number in delivery.USER_IDS.items():
                bench.command(cmd='add_account', name=name, password=delivery.PASSWORDS[name],
                              user_id=number)
            source = os.path.join(work, 'take')
            delivery.make_source(source)
            try:
                if arguments.case in CASES:
                    run_case(bench, source, *CASES[arguments.case], problems)
                else:
                    OTHER_CASES[arguments.case](bench, source, problems)
            except delivery.Failure as failure:
                problems.append(str(failure))
            except Skipped as reason:
                print('skipped: %s' % reason)
                return SKIPPED
        finally:
            bench.stop()
    return delivery.reported(problems)


if __name__ == '__main__':
    sys.exit(main())

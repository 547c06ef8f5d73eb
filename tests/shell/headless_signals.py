"""The headless control application sending a delivery when a pause or a
cancel and an ending signal arrive together.

    headless_signals.py --build BUILD_FOLDER --case CASE

  pauseandinterrupt  SIGUSR1 and SIGINT: the delivery is paused, then the
             program ends by itself with status 4, keeping the delivery for
             -autoResume
  cancelandterminate  SIGUSR2 and SIGTERM: the delivery is cancelled (its
             state file goes), then the program ends with status 4 without
             saying that the signal stopped the delivery

While ann's upload hangs the program is stopped (SIGSTOP), both signals are
sent and it is continued, so that both wait for it at once. Each signal is
named in a "signal" line and acted on. Exits 77 when the stand-in cannot
start.
"""

import argparse
import os
import signal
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--case', choices=sorted(CASES), required=True)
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
                run_case(bench, source, *CASES[arguments.case], problems)
            except delivery.Failure as failure:
                problems.append(str(failure))
        finally:
            bench.stop()
    return delivery.reported(problems)


if __name__ == '__main__':
    sys.exit(main())

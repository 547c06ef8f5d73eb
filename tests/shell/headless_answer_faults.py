"""The headless control application against a stand-in that withholds,
substitutes or repeats its answer to one kind of request.

    headless_answer_faults.py --build BUILD_FOLDER --action ACTION

For every request the delivery client sends (the logon's time-stamp and
login, the object-id seeds, the price, the create, the post and its commit,
the finish, the receive, the fetches and their commits, the receipt, a
resume's join and a reconnect's rejoin), the stand-in is told to treat every
answer to that request the ACTION's way:

  withhold    the answer never comes
  substitute  a success of another type comes instead
  repeat      the answer comes twice

A withheld or substituted answer must end the run by itself, bounded by the
answer's time-out (a few seconds in the user's network preferences) and a
second ask at most, with a non-zero status and a line saying why; nothing is
reported done. A repeated answer is taken once: the run finishes as usual,
saying so once. A receipt unanswered, or answered by a success other than
its acknowledgement, ends the receive saying the receipt was not sent: the
files are in place. A rejoin's withheld or substituted answer fails the
reconnect's attempt, which says so and why (the next attempt waits a minute; the run is stopped there). Exits 77 when the stand-in cannot start.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'delivery'))

import headless_delivery as delivery  # noqa: E402

SKIPPED = 77
ANSWER_SECONDS = 3
TIMEOUTS = ('cntl_msg_rsp_timeout=%d srvr_rsp_timeout=%d post_complete_rsp_timeout=%d '
            % (ANSWER_SECONDS, ANSWER_SECONDS, ANSWER_SECONDS))
# Pings every second, the link lost after two unanswered.
LOSING_PINGS = 'ping_frequency=1 ping_rsp_timeout=2 ping_rsp_grow_quantum=0 '
# At most two asks of the faulty request, each with its time-out, and what
# the rest of a delivery (packing, uploads, log-off) takes around them.
BOUND_SECONDS = 2 * ANSWER_SECONDS + 30
# A type no request of the client is answered with.
OTHER_TYPE = 65
SENT = 'Delivery sent successfully.'
RECEIVED = 'Delivery received successfully.'
# The receipt unanswered: the files are in place, the receipt not known sent.
RECEIPT_NOT_SENT = 'Delivery received successfully but receipt notification not sent.'

# (request type, what it is, the run that sends it).
REQUESTS = (
    (36, 'time-stamp', 'send'),
    (1, 'login', 'send'),
    (23, 'object-id seeds', 'send'),
    (66, 'price', 'send'),
    (68, 'create', 'send'),
    (44, 'post', 'send'),
    (45, 'post-complete', 'send'),
    (69, 'finish', 'send'),
    (70, 'receive', 'receive'),
    (46, 'delivery fetch', 'receive'),
    (47, 'delivery fetch commit', 'receive'),
    (71, 'receipt', 'receive'),
    (2, 'join of a resume', 'resume'),
    (2, 'rejoin of a reconnect', 'rejoin'),
)


class Table:
    def __init__(self, bench, source, action):
        self.bench = bench
        self.source = source
        self.action = action
        self.summary = None
        self.keys = []

    def rule(self, request_type):
        fields = {'cmd': 'next_answer', 'type': request_type, 'action': self.action}
        if self.action == 'substitute':
            fields['answer_type'] = OTHER_TYPE
        # A withheld or substituted answer stays so for every ask; a repeat
        # is told once.
        fields['times'] = 1 if self.action == 'repeat' else 0
        self.bench.command(**fields)

    def forget(self):
        self.bench.command(cmd='forget_answers')
        self.bench.command(cmd='media_faults')

    def clean_home(self, user):
        state = os.path.dirname(self.bench.state_file(user))
        shutil.rmtree(state, ignore_errors=True)

    def asks(self, request_type):
        return len(self.bench.command(cmd='requests', type=request_type,
                                      count=64)['requests'])

    def send_for_bob(self, problems):
        """The delivery bob's receives fetch, sent before any fault."""
        sent = delivery.sent_to_one(self.bench, self.source, problems)
        if sent:
            self.summary, self.keys = sent

    def prepare(self, run):
        """What a run needs before its fault: a delivery for bob, a state
        file for ann's resume. The run's arguments and its user."""
        if run == 'send':
            arguments, _ = delivery.send(self.bench, self.source, delivery.RECIPIENTS[:1])
            return 'ann', arguments
        if run == 'receive':
            if self.summary is None:
                raise delivery.Failure('no delivery to receive')
            download = os.path.join(self.bench.work, 'received-%d' % len(self.bench.outputs))
            arguments, _ = delivery.receive(self.bench, 'bob', ticket_path=self.summary)
            index = arguments.index('-downloadFolder')
            os.makedirs(download)
            arguments[index + 1] = download
            return 'bob', arguments
        if run == 'resume':
            delivery.hang_next_transfer(self.bench)
            arguments, summaries = delivery.send(self.bench, self.source,
                                                 delivery.RECIPIENTS[:1])
            process = self.bench.start('ann', arguments)
            self.bench.wait_for('upload', lambda: self.bench.media_commands('STOR') and
                                os.path.exists(self.bench.state_file('ann')), process)
            process.send_signal(signal.SIGKILL)
            process.wait()
            self.bench.command(cmd='media_faults')
            return 'ann', ['-autoResume', '-summaryFolder', summaries]
        arguments, _ = delivery.send(self.bench, self.source, delivery.RECIPIENTS[:1])
        return 'ann', arguments

    def run_case(self, request_type, what, run, problems):
        who = '%s (%d) %s' % (what, request_type, self.action)
        print('--- %s' % who)
        user, arguments = self.prepare(run)
        before = self.asks(request_type)
        if run == 'rejoin':
            return self.run_rejoin(user, arguments, request_type, who, problems)
        self.rule(request_type)
        started = time.monotonic()
        process = self.bench.start(user, arguments)
        try:
            code = process.wait(BOUND_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = None
        seconds = time.monotonic() - started
        lines = self.bench.lines(process)
        delivery.show(lines)
        asked = self.asks(request_type) - before
        print('%s: ended after %.1f s with status %s; asked %d times'
              % (who, seconds, code, asked))
        done = [line for line in lines if line.endswith(SENT) or line.endswith(RECEIVED)]
        if code is None:
            problems.append('%s: still running %d s after the start' % (who, BOUND_SECONDS))
        elif self.action == 'repeat':
            if code != 0:
                problems.append('%s: ended with status %s, not 0' % (who, code))
            if len(done) != 1:
                problems.append('%s: said done %d times, not once' % (who, len(done)))
        elif request_type == 71:
            if not any(line.endswith(RECEIPT_NOT_SENT) for line in lines):
                problems.append('%s: no line says the receipt was not sent' % who)
            if done:
                problems.append('%s: reported done without its answer: %s' % (who, done[0]))
        else:
            if code == 0:
                problems.append('%s: ended with status 0' % who)
            if done:
                problems.append('%s: reported done without its answer: %s' % (who, done[0]))
            if not any(mark in line for line in lines
                       for mark in (': logon failed: ', ': error: ', ': message: ')):
                problems.append('%s: no line says why it failed' % who)
            if asked > 2:
                problems.append('%s: asked %d times, not at most twice' % (who, asked))
        self.forget()
        self.clean_home(user)
        return []

    def run_rejoin(self, user, arguments, request_type, who, problems):
        # Unanswered pings lose the link long before an answer is missed.
        home = self.bench.home(user)
        delivery.write_network_prefs(home, TIMEOUTS + LOSING_PINGS)
        delivery.hang_next_transfer(self.bench)
        process = self.bench.start(user, arguments)
        try:
            self.bench.wait_for('upload', lambda: self.bench.media_commands('STOR'), process)
            self.rule(request_type)
            self.bench.command(cmd='ping_answers', mode='withhold')
            self.bench.wait_for('a reconnect', lambda: any(
                line.endswith(': delivery: Reconnecting...')
                for line in self.bench.lines(process)), process)
            self.bench.command(cmd='ping_answers', mode='normal')
            self.bench.command(cmd='media_faults')
            if self.action == 'repeat':
                code, lines = self.bench.finish(process)
                delivery.show(lines)
                done = [line for line in lines if line.endswith(SENT)]
                if code != 0 or len(done) != 1:
                    problems.append('%s: ended with status %s, said done %d times'
                                    % (who, code, len(done)))
            else:
                # The failed attempt counts down to the next, saying why, or
                # the delivery ends, saying the link could not be restored.
                def reported():
                    return process.poll() is not None or any(
                        ': reconnect: ' in line for line in self.bench.lines(process))
                if not delivery.wait_until(reported, BOUND_SECONDS, lambda: False):
                    problems.append('%s: no report %d s after the reconnect began'
                                    % (who, BOUND_SECONDS))
                code = process.poll()
                if code is None:
                    process.kill()
                    process.wait()
                lines = self.bench.lines(process)
                delivery.show(lines)
                countdowns = [line for line in lines if ': reconnect: ' in line]
                ends = [line for line in lines
                        if ': error: ' in line and 'could not be restored' in line]
                print('%s: %s' % (who, (countdowns or ends or ['nothing'])[0]))
                if countdowns and not countdowns[0].endswith(('The server did not answer.',
                                                              'cannot read.')):
                    problems.append('%s: the failed attempt names no reason: %s'
                                    % (who, countdowns[0]))
                if not countdowns and (code in (None, 0) or not ends):
                    problems.append('%s: ended with %s without saying the link could not '
                                    'be restored' % (who, code))
                if any(line.endswith(SENT) for line in lines):
                    problems.append('%s: reported done after a failed rejoin' % who)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            self.bench.command(cmd='ping_answers', mode='normal')
            delivery.write_network_prefs(home, TIMEOUTS)
            self.forget()
            self.clean_home(user)
        return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--action', choices=('withhold', 'substitute', 'repeat'), required=True)
    parser.add_argument('--only', type=int, help='only requests of this type')
    arguments = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix='vsm-headless-answers-') as work:
        bench = delivery.Bench(os.path.abspath(arguments.build), work)
        try:
            if bench.ports is None:
                print('the stand-in server did not start (a module missing?)')
                return SKIPPED
            bench.add_accounts()
            for user in ('ann', 'bob'):
                delivery.write_network_prefs(bench.home(user), TIMEOUTS)
            source = os.path.join(work, 'take')
            delivery.make_source(source)
            table = Table(bench, source, arguments.action)
            cases = [case for case in REQUESTS
                     if arguments.only is None or case[0] == arguments.only]
            if any(run == 'receive' for _, _, run in cases):
                table.send_for_bob(problems)
            for request_type, what, run in cases:
                try:
                    table.run_case(request_type, what, run, problems)
                except delivery.Failure as failure:
                    problems.append('%s (%d): %s' % (what, request_type, failure))
                    table.forget()
            problems += bench.secrets_found(delivery.secrets_of(table.keys))
        finally:
            bench.stop()
    return delivery.reported(problems)


if __name__ == '__main__':
    sys.exit(main())

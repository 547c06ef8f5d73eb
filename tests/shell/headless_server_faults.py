"""The headless control application sending a delivery to servers that fail
it.

    headless_server_faults.py --build BUILD_FOLDER --case CASE

  garbage    the logon file names a port that answers every connection with
             random bytes
  silent     a port that takes the connection and never answers, met by a
             send, a receive and a resume: each says at once which host and
             port it connects to, then what it waits for
  forgotten  the send is killed mid-upload, the stand-in server is killed
             and started again on its port (its accounts kept, its sessions
             and deliveries gone), and -autoResume tries to resume
  restarted  the stand-in is killed under a running send and started again
             on its port: the first reconnect finds nobody and counts down
             (saying why), the next is refused the delivery
  lostafterlogon  bob's receive loses its link, and from then on the server
             takes every logon and then answers no rejoin and no ping (so the
             link is lost again after each logon): the receive ends with
             status 4, saying the connection could not be restored, and keeps
             its state file

In garbage and silent the program must end by itself at the first
unanswered request's time-out (the subscription's, a few seconds in the
user's network preferences, well short of the server answer's) with a
"logon failed" line naming the reason and a non-zero status. In forgotten the resume must say that the
server no longer knows the delivery, end with a non-zero status and keep the
state file; so must the send in restarted, without waiting for another
countdown. Exits 77 when the stand-in cannot start.
"""

import os
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'delivery'))

import headless_delivery as delivery  # noqa: E402

# Seconds the client waits for a subscription's reply and for a server
# answer. The first request a silent server leaves unanswered (the
# subscription) ends the logon; a logon that waited for the next one too
# would outlive the bound.
REPLY_SECONDS = 2
ANSWER_SECONDS = 30
LOGON_TIMEOUT = REPLY_SECONDS
# What start-up, the connect and the log-off may add to it.
MARGIN_SECONDS = 10
JOIN_SESSION_REQUEST = 2


def shorten_timeouts(home, settings=None):
    """The user's network preferences with short reply time-outs (or the
    settings given)."""
    delivery.write_network_prefs(home, settings or 'cntl_msg_rsp_timeout=%d srvr_rsp_timeout=%d '
                                 % (REPLY_SECONDS, ANSWER_SECONDS))


class FaultyPort:
    """A loopback port whose every connection is answered with random bytes
    (garbage) or taken and never answered (silent)."""

    def __init__(self, garbage):
        self.garbage = garbage
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.links = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                link, _ = self.listener.accept()
            except OSError:
                return
            self.links.append(link)
            threading.Thread(target=self.answer, args=(link,), daemon=True).start()

    def answer(self, link):
        try:
            while True:
                if self.garbage:
                    link.sendall(os.urandom(512))
                if not link.recv(65536):
                    return
        except OSError:
            return

    def close(self):
        self.listener.close()
        for link in self.links:
            link.close()


def point_logon_at(bench, user, port):
    """The user's logon file names the port, with short reply time-outs."""
    home = bench.home(user)
    os.unlink(os.path.join(home, 'logon'))
    delivery.write_private(os.path.join(home, 'logon'),
                           'user=%s\npassword=%s\nserver=127.0.0.1\nport=%d\n'
                           % (user, delivery.PASSWORDS[user], port))
    shorten_timeouts(home)


def run_against(bench, user, arguments, port, garbage, problems):
    """Runs the program against the faulty port; it must end alone within
    the bound, failed, naming the reason, after saying where it connects and
    what it waits for."""
    who = '%s %s' % (user, ' '.join(arguments[:1]))
    started = time.monotonic()
    process = bench.start(user, arguments)
    try:
        code = process.wait(LOGON_TIMEOUT + MARGIN_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        code = None
    seconds = time.monotonic() - started
    lines = bench.lines(process)
    delivery.show(lines)
    print('%s: ended after %.1f s with status %s' % (who, seconds, code))
    if code is None:
        problems.append('%s: still running %d s after the start'
                        % (who, LOGON_TIMEOUT + MARGIN_SECONDS))
    elif code == 0:
        problems.append('%s: ended with status 0' % who)
    said = [line.split(': logon: ', 1)[1] for line in lines if ': logon: ' in line]
    connecting = 'Connecting to 127.0.0.1:%d...' % port.port
    waiting = 'Waiting for the server to answer the logon...'
    if connecting not in said:
        problems.append('%s: no line says "%s": %s' % (who, connecting, said))
    elif waiting not in said[said.index(connecting):]:
        problems.append('%s: no line says "%s" after connecting: %s' % (who, waiting, said))
    reason = 'cannot be read' if garbage else 'Connection Timed Out'
    failed = [line for line in lines if ': logon failed: ' in line]
    if len(failed) != 1:
        problems.append('%s: %d "logon failed" lines, not 1' % (who, len(failed)))
    elif reason not in failed[0]:
        problems.append('%s: the failure names no reason "%s": %s' % (who, reason, failed[0]))


def case_hostile(bench, source, problems, garbage):
    port = FaultyPort(garbage)
    try:
        point_logon_at(bench, 'ann', port.port)
        arguments, _ = delivery.send(bench, source, delivery.RECIPIENTS[:1])
        run_against(bench, 'ann', arguments, port, garbage, problems)
        if os.path.exists(bench.state_file('ann')):
            problems.append('a delivery that never logged on left a state file')
    finally:
        port.close()
    return []


def case_silent(bench, source, problems):
    """A send, a receive and a resume, each against a server that never
    answers."""
    sent = delivery.sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    port = FaultyPort(False)
    try:
        point_logon_at(bench, 'ann', port.port)
        arguments, _ = delivery.send(bench, source, delivery.RECIPIENTS[:1])
        run_against(bench, 'ann', arguments, port, False, problems)
        arguments, _ = delivery.receive(bench, 'bob', ticket_path=summary)
        point_logon_at(bench, 'bob', port.port)
        run_against(bench, 'bob', arguments, port, False, problems)
        # A send killed mid-upload leaves the state file the resume reads.
        point_logon_at(bench, 'ann', bench.ports['server'])
        process, _ = start_sending_and_hang(bench, source)
        process.send_signal(signal.SIGKILL)
        process.wait()
        point_logon_at(bench, 'ann', port.port)
        run_against(bench, 'ann', ['-autoResume'], port, False, problems)
        if not os.path.exists(bench.state_file('ann')):
            problems.append('the resume that never logged on lost the state file')
    finally:
        port.close()
    return keys


def start_sending_and_hang(bench, source):
    delivery.hang_next_transfer(bench)
    arguments, summaries = delivery.send(bench, source, delivery.RECIPIENTS[:1])
    process = bench.start('ann', arguments)
    bench.wait_for('upload', lambda: bench.media_commands('STOR') and
                   os.path.exists(bench.state_file('ann')), process)
    return process, summaries


def restart_stand_in(bench):
    """The stand-in killed and started again on its port, with its data
    folder: the accounts stay, what it held in memory is gone."""
    port = bench.ports['server']
    bench.stand_in.send_signal(signal.SIGKILL)
    bench.stand_in.wait()
    bench.stand_in, bench.ports = delivery.start_stand_in(bench.server_folder, bench.ports)
    if bench.ports is None or bench.ports['server'] != port:
        raise delivery.Failure('the stand-in did not start again on port %d' % port)


def case_forgotten(bench, source, problems):
    process, summaries = start_sending_and_hang(bench, source)
    process.send_signal(signal.SIGKILL)
    process.wait()
    # The server dies too and comes back on its port without the delivery.
    restart_stand_in(bench)
    before = bench.kept_send('ann')
    code, lines = bench.run('ann', ['-autoResume', '-summaryFolder', summaries])
    delivery.show(lines)
    if code == 0:
        problems.append('the resume the server refused ended with status 0')
    if not any('no longer knows this delivery' in line for line in lines):
        problems.append('no line says the server no longer knows the delivery')
    if any('No such session' in line for line in lines):
        problems.append('the words of the collaboration side were shown')
    if any('sent successfully' in line for line in lines):
        problems.append('the refused resume reported success')
    if not os.path.exists(bench.state_file('ann')):
        problems.append('the state file was deleted')
    elif bench.kept_send('ann') != before:
        problems.append('the state file changed')
    return []


def case_restarted(bench, source, problems):
    process, _ = start_sending_and_hang(bench, source)
    before = bench.kept_send('ann')
    restart_stand_in(bench)
    code, lines = bench.finish(process)
    delivery.show(lines)
    if code == 0 or code == 'killed at the deadline':
        problems.append('the send ended with %s' % code)
    countdowns = [line for line in lines if ': reconnect: ' in line]
    if not countdowns or not countdowns[0].endswith('in 60 s: The server cannot be reached.'):
        problems.append('the countdown gives no reason: %s' % countdowns)
    if len(countdowns) > 1:
        problems.append('it counted down again: %s' % countdowns[1:])
    if not any('no longer knows this delivery' in line for line in lines):
        problems.append('no line says the server no longer knows the delivery')
    if any('sent successfully' in line for line in lines):
        problems.append('the send reported success')
    if not os.path.exists(bench.state_file('ann')):
        problems.append('the state file was deleted')
    elif bench.kept_send('ann') != before:
        problems.append('the state file changed')
    return []


def case_lost_after_logon(bench, source, problems):
    sent = delivery.sent_to_one(bench, source, problems)
    if not sent:
        return []
    summary, keys = sent
    # An unanswered ping loses the link long before an answer is missed.
    shorten_timeouts(bench.home('bob'), 'ping_frequency=1 ping_rsp_timeout=2 '
                     'ping_rsp_grow_quantum=0 srvr_rsp_timeout=5 ')
    delivery.hang_next_transfer(bench)
    arguments, _ = delivery.receive(bench, 'bob', ticket_path=summary)
    process = bench.start('bob', arguments)
    bench.wait_for('the download', lambda: bench.media_commands('RETR') and
                   os.path.exists(bench.state_file('bob')), process)
    # From now on the server takes every logon, then answers no rejoin and
    # no ping, and moves no byte.
    bench.command(cmd='next_answer', type=JOIN_SESSION_REQUEST, action='withhold', times=0)
    bench.command(cmd='media_faults', stall_every_data=True)
    bench.command(cmd='ping_answers', mode='withhold')
    code, lines = bench.finish(process)
    delivery.show(lines)
    if code != 4:
        problems.append('bob: the receive ended with %s, not 4' % code)
    attempts = [line for line in lines if line.endswith(': delivery: Reconnecting...')]
    print('%d reconnect attempts' % len(attempts))
    # Two attempts that failed end it; a third may be under way by then.
    if len(attempts) > 3:
        problems.append('bob: %d reconnect attempts, not at most 3' % len(attempts))
    if not any(': error: ' in line and 'could not be restored' in line for line in lines):
        problems.append('bob: no line says the connection could not be restored')
    if not os.path.exists(bench.state_file('bob')):
        problems.append('bob: the state file was deleted')
    return keys


CASES = {'garbage': lambda b, s, p: case_hostile(b, s, p, True),
         'silent': case_silent,
         'forgotten': case_forgotten,
         'restarted': case_restarted,
         'lostafterlogon': case_lost_after_logon}


if __name__ == '__main__':
    sys.exit(delivery.run_case(CASES, 'vsm-headless-faults-'))

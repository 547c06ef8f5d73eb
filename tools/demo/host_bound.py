#!/usr/bin/python3
"""A server that keeps answers back, and time-outs of the control application
longer than its library's: the user's control application answers its host
within the library's bound whatever the server does.

    host_bound.py --build BUILD_FOLDER [--deadline SECONDS] [--keep]

Two users on the stand-in server, each with a host and the built
VesmarControl, as two_users.py starts them. The library's network
preferences give it a short control-message time-out (LIBRARY_SECONDS), so
that a control application that keeps it waiting that long is dropped as
silent within the run:

- ann's control application has a much longer time-out of its own
  (ANN_OWN_SECONDS). She posts while the stand-in keeps the answer to her
  commit, and her host loads the session again; later the stand-in keeps the
  reply to the unsubscription of her host's disable-post-receive.
- bob's control application has the library's time-out. The stand-in keeps
  the reply to the unsubscription of his disable-post-receive, and his host
  enables receiving again while that reply is still owed.

Each call returns without a throw, the library never logs off, the control
application stays the same process, and once the replies are let go each
user receives again and posts.

Exits 0 only when every step held, 77 when a prerequisite is missing.
"""

import sys

from lost_control import (control_pid, join_and_receive, scenario_main, scenario_users,
                          start_and_log_on)
from slow_server_and_store import (NETWORK_PREFS_KEYS, SlowServerAndStore,
                                   write_network_prefs)
from two_users import Driver, check_prerequisites, quoted

USERS = (('ann', 'ann-secret', 7), ('bob', 'bob-secret', 8))
SESSION_NAME = 'Bound'
# The library's wait for its control application.
LIBRARY_SECONDS = 6
# Ann's control application's own wait for a control reply: far past the
# library's bound.
ANN_OWN_SECONDS = 240
# Bob's control application's wait for a server's answer.
BOB_SERVER_SECONDS = 8
LIBRARY_KEY, CONTROL_KEY = NETWORK_PREFS_KEYS


def call_while_reply_kept(slow, stand_in, user, call, keep_next, what):
    """The host makes the call while the stand-in keeps a control reply: the
    next request's when keep_next, else one kept before."""
    pid = control_pid(user)
    since = user.mark()
    if keep_next:
        stand_in.command(cmd='control_reply', mode='hold')
    slow.clock.say('the stand-in keeps %s control reply; %s\'s host calls %s'
                   % ('the next' if keep_next else 'an earlier', user.name, call))
    # A throw (the library's time-out) fails here.
    slow.driver.ask(user, call, 'done %s' % call.split()[0], '%s\'s %s' % (user.name, call))
    slow.still_logged_on(user, since, pid, 'by %s %s' % (call, what))
    slow.clock.say('%s returned, and %s\'s control application stayed logged on'
                   % (call, user.name))


def run(arguments, clock, work, groups):
    check_prerequisites(arguments.build)
    with scenario_users(arguments, clock, work, groups) as cast:
        stand_in = cast.start_stand_in(USERS)
        users = cast.add_users(USERS)
        ann, bob = users
        for user in users:
            write_network_prefs(user.home, 'cntl_msg_rsp_timeout=%d ' % LIBRARY_SECONDS,
                                (LIBRARY_KEY,))
        write_network_prefs(ann.home, 'cntl_msg_rsp_timeout=%d ' % ANN_OWN_SECONDS,
                            (CONTROL_KEY,))
        # A request the server does not serve (a session download asked for
        # while bob's subscription was refused) is asked again soon.
        write_network_prefs(bob.home, 'cntl_msg_rsp_timeout=%d srvr_rsp_timeout=%d '
                            % (LIBRARY_SECONDS, BOB_SERVER_SECONDS), (CONTROL_KEY,))
        driver = Driver(clock, users)
        slow = SlowServerAndStore(clock, driver, stand_in)

        session, project = slow.first_post(ann, USERS[0][2], arguments.build, SESSION_NAME)
        clock.say('ann posted project "Demo" in session %d; her control application waits '
                  '%d s for a control reply, her library %d s for it'
                  % (session, ANN_OWN_SECONDS, LIBRARY_SECONDS))

        slow.call_while_commit_kept(ann, 'load-session %d' % session)
        slow.receive_again(ann, project)
        call_while_reply_kept(slow, stand_in, ann, 'disable-post-receive', True,
                              'while the unsubscription\'s reply was kept')
        stand_in.command(cmd='control_reply', mode='release')
        slow.receive_again(ann, project)
        driver.ask(ann, 'new clip a p', 'new clip a ')
        ann.send('set a name After')
        slow.post(ann, 'ann\'s post after the kept answers')
        clock.say('ann\'s next post went out')

        start_and_log_on(driver, bob, USERS[1][2], arguments.build)
        join_and_receive(driver, bob, session)
        call_while_reply_kept(slow, stand_in, bob, 'disable-post-receive', True,
                              'while the unsubscription\'s reply was kept')
        call_while_reply_kept(slow, stand_in, bob, 'enable-post-receive', False,
                              'while the unsubscription\'s reply was still owed')
        stand_in.command(cmd='control_reply', mode='release')
        # Disabled, bob's host let the session's project go: receiving again
        # downloads it again.
        driver.ask(bob, 'enable-post-receive', 'OnCreateProjectComplete',
                   'bob\'s download of the session after the kept replies')
        driver.ask(bob, 'handle p %s project' % project, 'echo bob-project')
        driver.ask(bob, 'new clip b p', 'new clip b ')
        bob.send('set b name %s' % quoted('Bob'))
        slow.post(bob, 'bob\'s post after the kept replies')
        clock.say('bob\'s post went out')


if __name__ == '__main__':
    sys.exit(scenario_main(run, __doc__, 150, 'vesmar-bound-'))

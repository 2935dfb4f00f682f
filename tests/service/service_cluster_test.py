#!/usr/bin/env python3
"""Two instances of the maker's service on one PostgreSQL database, behind nginx terminating TLS with
a certificate made for this run, as several machines would run it.

Run by with_postgresql.sh, which starts the throw-away cluster and names it in OX_TEST_POSTGRES_URL.
Everything listens on 127.0.0.1 (or a Unix socket) and is stopped at the end. Where nginx or openssl
is missing, says so loudly and exits 77 (reported as skipped).

nginx reaches each instance under a prefix of its own (/one/, /two/), so that a report can be sent
through one and looked for on the other, and passes the client's address in X-Forwarded-For, which
the instances trust from 127.0.0.1 only. Clients connect from other loopback addresses (127.0.0.2...)
so that the address the service stores shows it came through the header.

Usage: service_cluster_test.py PATH_TO_OSTRIVEX_SERVICE
"""
import html
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from service_process_test import FORM_TYPE, UPLOAD_TYPE, feedback_body, upload_body  # the program's bodies

SERVICE = None
DATABASE = os.environ.get('OX_TEST_POSTGRES_URL', '')
ADMIN_KEY = 'cluster-key-5d0e7a-93c1f24b8e6d07a5c3'
START_SECONDS = 30
PER_MINUTE = 8


def skip(reason):
    print('=' * 70, file=sys.stderr)
    print('SKIPPED: service cluster test: ' + reason, file=sys.stderr)
    print('=' * 70, file=sys.stderr)
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Cluster:
    """The two instances and nginx in front of them, in one temporary folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix='ox-service-cluster-')
        self.processes = []
        self.shared = os.path.join(self.folder, 'shared')  # the data folder both share: the uploads
        os.makedirs(self.shared)
        key_file = os.path.join(self.folder, 'admin.key')
        with open(key_file, 'w') as out:
            out.write(ADMIN_KEY + '\n')
        self.ports = [self.start_instance(i, key_file) for i in (1, 2)]
        self.make_certificate()
        self.port = free_port()
        self.start_nginx()

    def start_instance(self, number, key_file):
        command = [SERVICE, '--listen', '127.0.0.1:0', '--data', self.shared, '--database', DATABASE,
                   '--admin-key-file', key_file, '--trusted-proxy', '127.0.0.1',
                   '--requests-per-minute', str(PER_MINUTE),
                   '--access-log', os.path.join(self.folder, 'access-%d.log' % number),
                   '--error-log', os.path.join(self.folder, 'error-%d.log' % number)]
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(process)
        ready, _, _ = select.select([process.stdout], [], [], START_SECONDS)
        line = process.stdout.readline().decode() if ready else ''
        match = re.fullmatch(r'listening on 127\.0\.0\.1:(\d+)\n', line)
        if not match:
            process.kill()
            _, err = process.communicate()
            raise AssertionError('instance %d did not start: %r %r' % (number, line, err))
        return int(match.group(1))

    def make_certificate(self):
        self.cert = os.path.join(self.folder, 'cert.pem')
        self.key = os.path.join(self.folder, 'key.pem')
        done = subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                               '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
                               '-keyout', self.key, '-out', self.cert], capture_output=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError('openssl could not make the test certificate: %r' % done.stderr)

    def start_nginx(self):
        prefix = os.path.join(self.folder, 'nginx')
        os.makedirs(os.path.join(prefix, 'logs'))
        user = ''
        if os.geteuid() == 0:
            # Its workers then run as nobody, which must be able to write its temporary folders.
            user = 'user nobody nogroup;'
            os.chmod(prefix, 0o777)
        conf = os.path.join(prefix, 'nginx.conf')
        with open(conf, 'w') as out:
            out.write('''%(user)s
daemon off;
worker_processes 1;
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path %(prefix)s/body;
  proxy_temp_path %(prefix)s/proxy;
  fastcgi_temp_path %(prefix)s/fastcgi;
  uwsgi_temp_path %(prefix)s/uwsgi;
  scgi_temp_path %(prefix)s/scgi;
  client_max_body_size 64m;
  upstream both { server 127.0.0.1:%(one)d; server 127.0.0.1:%(two)d; }
  server {
    listen 127.0.0.1:%(port)d ssl;
    ssl_certificate %(cert)s;
    ssl_certificate_key %(key)s;
    # The client's address as nginx saw it, replacing whatever the client sent.
    proxy_set_header X-Forwarded-For $remote_addr;
    proxy_set_header Host $host;
    location /one/ { proxy_pass http://127.0.0.1:%(one)d/; }
    location /two/ { proxy_pass http://127.0.0.1:%(two)d/; }
    location / { proxy_pass http://both; }
  }
}
''' % dict(user=user, prefix=prefix, one=self.ports[0], two=self.ports[1], port=self.port, cert=self.cert,
           key=self.key))
        process = subprocess.Popen([shutil.which('nginx') or '/usr/sbin/nginx', '-p', prefix, '-c', conf,
                                    '-e', os.path.join(prefix, 'logs', 'error.log')],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(process)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise AssertionError('nginx stopped: %r' % process.stderr.read())
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError('nginx did not listen on 127.0.0.1:%d' % self.port)

    def request(self, method, path, body=None, headers=None, source='127.0.0.2'):
        context = ssl.create_default_context(cafile=self.cert)  # verified against the test certificate
        connection = http.client.HTTPSConnection('127.0.0.1', self.port, timeout=60, context=context,
                                                 source_address=(source, 0))
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def page(self, prefix, source='127.0.0.2'):
        status, body = self.request('GET', prefix + 'Ostrivex/admin', headers={'Authorization': 'Bearer ' + ADMIN_KEY},
                                    source=source)
        assert status == 200, (status, body)
        return html.unescape(body.decode('utf-8'))

    def listed(self, kind):
        done = subprocess.run([SERVICE, '--database', DATABASE, '--list', kind], capture_output=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError('--list %s failed: %r' % (kind, done.stderr))
        return [json.loads(line) for line in done.stdout.decode('utf-8').splitlines()]

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class TwoInstances(unittest.TestCase):
    cluster = None

    @classmethod
    def setUpClass(cls):
        cls.cluster = Cluster()

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()

    def test_a_report_through_either_instance_shows_on_the_others_page(self):
        c = self.cluster
        form = FORM_TYPE
        for via, other, text in [('/one/', '/two/', 'sent-through-one'), ('/two/', '/one/', 'sent-through-two')]:
            # A header the client forges is replaced by the proxy's view of it.
            status, body = c.request('POST', via + 'Ostrivex/AutoFeedback.php', feedback_body(text),
                                     dict(form, **{'X-Forwarded-For': '203.0.113.9'}))
            self.assertEqual(status, 200, body)
            self.assertIn(text, c.page(other), 'a report sent through %s is missing on %s' % (via, other))
        stored = {r['text']: r for r in c.listed('feedback')}
        self.assertEqual(set(stored), {'sent-through-one', 'sent-through-two'})
        for record in stored.values():
            self.assertEqual(record['peer'], '127.0.0.2')  # the client's, passed on by nginx, not the forged one

    def test_an_upload_through_one_is_listed_by_the_other_and_its_file_is_shared(self):
        c = self.cluster
        data = b'debug log of the cluster test\r\n'
        status, body = c.request('POST', '/two/Ostrivex/upload.php', upload_body(b'C:\\debug.log', data, b'a@b.example'),
                                 UPLOAD_TYPE)
        self.assertEqual(status, 200, body)
        uploads = c.listed('uploads')
        self.assertEqual(len(uploads), 1)
        self.assertIn(uploads[0]['digest'], c.page('/one/'))
        with open(os.path.join(c.shared, 'uploads', uploads[0]['stored_name']), 'rb') as f:
            self.assertEqual(f.read(), data)

    def test_the_rate_limit_counts_a_sender_on_every_instance(self):
        c = self.cluster
        source = '127.0.0.7'
        form = FORM_TYPE
        statuses = [c.request('POST', ('/one/', '/two/')[i % 2] + 'Ostrivex/AutoFeedback.php', feedback_body('r%d' % i),
                              form, source=source)[0] for i in range(PER_MINUTE + 2)]
        # Each instance alone would allow PER_MINUTE; together they allow PER_MINUTE.
        self.assertEqual(statuses, [200] * PER_MINUTE + [429, 429])
        # Another sender behind the same proxy has a budget of its own.
        self.assertEqual(c.request('GET', '/Ostrivex/version.txt', source='127.0.0.8')[0], 200)


def main():
    global SERVICE
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SERVICE = sys.argv.pop(1)
    if not DATABASE:
        skip('OX_TEST_POSTGRES_URL is not set (run through with_postgresql.sh)')
    if not (shutil.which('nginx') or os.path.exists('/usr/sbin/nginx')):
        skip('nginx is not installed (scripts/install-deps.sh installs nginx-light)')
    if not shutil.which('openssl'):
        skip('openssl is not installed')
    unittest.main(verbosity=2)


if __name__ == '__main__':
    main()

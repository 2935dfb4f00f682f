#!/usr/bin/env python3
"""The maker's service as a real process on 127.0.0.1, driven with the program's own request bodies,
and its page read back by headless Chromium.

The whole run happens in a network namespace of its own whose only interface is the loopback one
(unshare --net --map-root-user), so that neither the service nor the browser can reach any other
address, whatever a built-in service of the browser would try. Where the machine allows no user
namespaces, it runs as it is and says so; the browser's flags then keep it on 127.0.0.1.

Usage: service_process_test.py PATH_TO_OSTRIVEX_SERVICE
"""
import hashlib
import html.parser
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVICE = None  # set from the command line
BOUNDARY = '---------------------------7d82751e2bc0858'
ADMIN_KEY = 'maker-key-7f3a9c-2b81e04d5a6c93f7d1e0'
START_SECONDS = 30


def form_field(key, value):
    """The program's encoding of one form field: letters, digits and ~!*()' as they are, every other
    character up to U+00FF as %hh, and one above it as its numeric reference, percent-encoded."""
    def encoded(text):
        return ''.join(ch if ch.isascii() and (ch.isalnum() or ch in "~!*()'") else '%%%02x' % ord(ch)
                       for ch in text)
    return key + ''.join(encoded(ch) if ord(ch) <= 0xFF else encoded('&#%d;' % ord(ch)) for ch in value)


def feedback_body(text, os_name='Windows XP', infection='Rogue|Fake'):
    fields = [('text=', text), ('&OS=', os_name), ('&BITS=', '32 bits'), ('&LANG=', 'English'),
              ('&VER=', '8.5.1'), ('&INFECTION=', infection), ('&IMPORTANT=', 'ROGUE')]
    return ''.join(form_field(k, v) for k, v in fields).encode('ascii')


def upload_body(path, data, email):
    delimiter = b'--' + BOUNDARY.encode()
    return (delimiter + b'\r\nContent-Disposition: form-data; name="uploadedfile"; filename="' + path +
            b'"\r\nContent-Type: text/plain\r\n\r\n' + data + b'\r\n' + delimiter +
            b'\r\nContent-Disposition: form-data; name="email"\r\nContent-Type: text/plain\r\n\r\n' + email +
            b'\r\n' + delimiter + b'--\r\n')


FORM_TYPE = {'Content-Type': 'application/x-www-form-urlencoded'}
UPLOAD_TYPE = {'Content-Type': 'multipart/form-data; boundary=' + BOUNDARY}


class Service:
    """One service process with a data folder of its own; stopped with SIGTERM."""

    def __init__(self, *arguments, key=None, prepare=None):
        self.folder = tempfile.mkdtemp(prefix='ox-service-process-')
        self.data = os.path.join(self.folder, 'data')
        if prepare:
            prepare(self.data)
        command = [SERVICE, '--listen', '127.0.0.1:0', '--data', self.data]
        if key is not None:
            key_file = os.path.join(self.folder, 'admin.key')
            with open(key_file, 'w') as out:
                out.write(key + '\n')
            command += ['--admin-key-file', key_file]
        command += list(arguments)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], START_SECONDS)
        line = self.process.stdout.readline().decode() if ready else ''
        match = re.fullmatch(r'listening on 127\.0\.0\.1:(\d+)\n', line)
        if not match:
            self.process.kill()
            _, err = self.process.communicate()
            raise AssertionError('the service did not start: %r %r' % (line, err))
        self.port = int(match.group(1))

    def request(self, method, path, body=None, headers=None, chunked=False, source='127.0.0.1'):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=60, source_address=(source, 0))
        try:
            connection.request(method, path, body=body, headers=headers or {}, encode_chunked=chunked)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def listed(self, kind):
        done = subprocess.run([SERVICE, '--data', self.data, '--list', kind], capture_output=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError('--list %s failed: %r' % (kind, done.stderr))
        return [json.loads(line) for line in done.stdout.decode('utf-8').splitlines()]

    def uploads_folder(self):
        return sorted(os.listdir(os.path.join(self.data, 'uploads')))

    def stop(self, how=signal.SIGTERM):
        self.process.send_signal(how)
        out, err = self.process.communicate(timeout=60)
        shutil.rmtree(self.folder, ignore_errors=True)
        return self.process.returncode, out + err


class PageParser(html.parser.HTMLParser):
    """What the page shows: its rows by class, the plot's bars, and every element name."""

    def __init__(self):
        super().__init__()
        self.tags = []
        self.rows = {}  # class -> list of lists of cell texts
        self.bars = []  # (data-day, data-count, height)
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        if tag == 'tr' and attrs.get('class'):
            self._row = (attrs['class'], [])
        elif tag == 'td' and self._row is not None:
            self._cell = []
        elif tag == 'rect' and attrs.get('class') == 'day':
            self.bars.append((attrs.get('data-day'), int(attrs.get('data-count')), int(attrs.get('height'))))

    def handle_endtag(self, tag):
        if tag == 'td' and self._cell is not None and self._row is not None:
            self._row[1].append(''.join(self._cell))
            self._cell = None
        elif tag == 'tr' and self._row is not None:
            self.rows.setdefault(self._row[0], []).append(self._row[1])
            self._row = None

    def handle_data(self, data):
        if self._cell is not None:
            # As a browser reads text: line ends as line feeds.
            self._cell.append(data.replace('\r\n', '\n').replace('\r', '\n'))


def parse_page(text):
    parser = PageParser()
    parser.feed(text)
    return parser


REPORT_TEXT = ('Ostrivex 8.5.1 Scan\r\nUser: \u00c9lodie \u0416\u0435\u043d\u044f \U0001F600\r\n'
               '<script>alert(1)</script>\r\n\u00a4\u00a4\u00a4 Infection : Rogue|Fake \u00a4\u00a4\u00a4\r\n')


class StoredAndShown(unittest.TestCase):
    """One service for the cases that store and read back."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service('--requests-per-minute', '1000', key=ADMIN_KEY)

    @classmethod
    def tearDownClass(cls):
        code, output = cls.service.stop()
        assert code == 0, output
        assert ADMIN_KEY.encode() not in output, 'the admin key was printed'

    def test_version_and_unknown_paths(self):
        self.assertEqual(self.service.request('GET', '/Ostrivex/version.txt'), (200, b'$8.5.1'))
        for method, path in [('GET', '/'), ('GET', '/Ostrivex/versionXtxt'), ('POST', '/Ostrivex/version.txt'),
                             ('GET', '/Ostrivex/upload.php'), ('GET', '/../../etc/passwd')]:
            status, body = self.service.request(method, path, body=b'' if method == 'POST' else None)
            self.assertEqual(status, 404, path)
            self.assertTrue(body and not body.startswith(b'$'), body)

    def test_feedback_is_stored_and_shown_on_the_page(self):
        body = feedback_body(REPORT_TEXT)
        self.assertIn(b'%26%231046%3b', body)  # Ж as the program sends it
        self.assertEqual(self.service.request('POST', '/Ostrivex/AutoFeedback.php', body, FORM_TYPE), (200, b'OK'))
        reports = [r for r in self.service.listed('feedback') if r['text'] == REPORT_TEXT]
        self.assertEqual(len(reports), 1)
        report = reports[0]
        self.assertEqual(sorted(report), sorted(['id', 'time', 'peer', 'text', 'OS', 'BITS', 'LANG', 'VER',
                                                  'INFECTION', 'IMPORTANT']))
        self.assertEqual(report['text'], REPORT_TEXT)
        self.assertEqual((report['OS'], report['BITS'], report['LANG'], report['VER'], report['INFECTION'],
                          report['IMPORTANT']), ('Windows XP', '32 bits', 'English', '8.5.1', 'Rogue|Fake', 'ROGUE'))
        self.assertEqual(report['peer'], '127.0.0.1')
        self.assertRegex(report['time'], r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$')

        status, page = self.service.request('GET', '/Ostrivex/admin', headers={'Authorization': 'Bearer ' + ADMIN_KEY})
        self.assertEqual(status, 200)
        page = page.decode('utf-8')
        self.assertNotIn('<script>', page)
        shown = parse_page(page)
        self.assertNotIn('script', shown.tags)
        rows = [row for row in shown.rows['report'] if '\u00c9lodie' in row[4]]
        self.assertEqual(len(rows), 1)
        time, os_name, version, families, excerpt = rows[0]
        self.assertEqual((time, os_name, version, families), (report['time'], 'Windows XP (32 bits)', '8.5.1',
                                                              'Rogue|Fake'))
        self.assertIn('<script>alert(1)</script>', excerpt)  # as text
        self.assertIn('\u00c9lodie \u0416\u0435\u043d\u044f', excerpt)
        self.assertIn(['Fake', '1'], shown.rows['family'])

    def test_upload_is_stored_under_a_generated_name_byte_for_byte(self):
        data = bytes(range(256)) * 64 + b'\r\n--' + BOUNDARY.encode() + b'X\r\n'
        client_name = b'C:\\Documents and Settings\\..\\..\\OX_Quarantine\\debug.log'
        self.assertEqual(self.service.request('POST', '/Ostrivex/upload.php',
                                              upload_body(client_name, data, b'me@example.org'), UPLOAD_TYPE),
                         (200, b'OK'))
        uploads = self.service.listed('uploads')
        self.assertEqual(len(uploads), 1)
        upload = uploads[0]
        self.assertEqual(sorted(upload), sorted(['id', 'time', 'peer', 'stored_name', 'client_filename', 'email',
                                                  'size', 'digest']))
        self.assertRegex(upload['stored_name'], r'^upload-[0-9a-f]{32}\.bin$')
        self.assertEqual(upload['client_filename'], client_name.decode())
        self.assertEqual(upload['email'], 'me@example.org')
        self.assertEqual(upload['size'], len(data))
        self.assertEqual(upload['digest'], hashlib.md5(data).hexdigest().upper())
        self.assertEqual(self.service.uploads_folder(), [upload['stored_name']])
        with open(os.path.join(self.service.data, 'uploads', upload['stored_name']), 'rb') as stored:
            self.assertEqual(stored.read(), data)

        status, page = self.service.request('GET', '/Ostrivex/admin?key=' + ADMIN_KEY)
        self.assertEqual(status, 200)
        shown = parse_page(page.decode('utf-8'))
        self.assertTrue(any(upload['stored_name'] in row for row in shown.rows['upload']))

    def test_the_page_needs_the_key(self):
        for headers, query in [({}, ''), ({'Authorization': 'Bearer wrong'}, ''), ({}, '?key=wrong'),
                               ({}, '?key=' + ADMIN_KEY[:-1]), ({'Authorization': 'Basic ' + ADMIN_KEY}, ''),
                               ({'Authorization': 'Bearer wrong'}, '?key=' + ADMIN_KEY)]:
            status, body = self.service.request('GET', '/Ostrivex/admin' + query, headers=headers)
            self.assertEqual(status, 403, (headers, query))
            self.assertNotIn(b'Rogue', body)

    def test_the_page_in_a_browser(self):
        # Reports and an upload of its own, so that this case reads the same whatever ran before.
        for families in ['Zeroaccess|Rogue', 'Zeroaccess']:
            self.assertEqual(self.service.request('POST', '/Ostrivex/AutoFeedback.php',
                                                  feedback_body('Browser case ' + families, infection=families),
                                                  FORM_TYPE)[0], 200)
        status, page = self.service.request('GET', '/Ostrivex/admin?days=5', headers={'Authorization': 'Bearer ' + ADMIN_KEY})
        self.assertEqual(status, 200)
        expected = parse_page(page.decode('utf-8'))
        dom = dump_dom('http://127.0.0.1:%d/Ostrivex/admin?days=5&key=%s' % (self.service.port, ADMIN_KEY))
        shown = parse_page(dom)
        # The newest report first, as the browser built the table.
        self.assertEqual(shown.rows['report'][0][3], 'Zeroaccess')
        self.assertEqual(shown.rows['report'][0][4], 'Browser case Zeroaccess')
        self.assertEqual(shown.rows['report'], expected.rows['report'])
        self.assertIn(['Zeroaccess', '2'], shown.rows['family'])
        self.assertEqual(shown.rows['family'], expected.rows['family'])
        self.assertNotIn('script', shown.tags)
        # The plot: one bar per day of the window, oldest first, holding every counted detection; the
        # busiest day's bar is the highest and an empty day has none.
        self.assertIn('svg', shown.tags)
        self.assertEqual(len(shown.bars), 5)
        self.assertEqual([day for day, _, _ in shown.bars], sorted(day for day, _, _ in shown.bars))
        total = sum(int(count) for _, count in shown.rows['family'])
        self.assertEqual(sum(count for _, count, _ in shown.bars), total)
        busiest = max(shown.bars, key=lambda bar: bar[1])
        self.assertEqual(busiest[2], max(height for _, _, height in shown.bars))
        self.assertGreater(busiest[2], 0)
        self.assertTrue(all(height == 0 for _, count, height in shown.bars if count == 0), shown.bars)
        self.assertEqual(shown.bars, expected.bars)


def dump_dom(url):
    assert url.startswith('http://127.0.0.1:'), url
    profile = tempfile.mkdtemp(prefix='ox-service-chromium-')
    try:
        command = [
            'chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--disable-default-apps', '--user-data-dir=' + profile,
            # No name resolves but the loopback address and no proxy is asked: the browser reaches
            # nothing off this machine, whatever a built-in service of it would fetch.
            '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1', '--no-proxy-server',
            '--disable-domain-reliability', '--disable-client-side-phishing-detection', '--no-pings',
            '--disable-breakpad', '--disable-extensions', '--dns-prefetch-disable',
            '--dump-dom', url,
        ]
        environment = dict(os.environ, HOME=profile)
        done = subprocess.run(command, capture_output=True, timeout=180, env=environment)
        if done.returncode != 0 or not done.stdout:
            raise AssertionError('chromium failed: %r' % done.stderr[-2000:])
        return done.stdout.decode('utf-8')
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class Refusals(unittest.TestCase):
    def test_oversized_fields_and_uploads_are_refused_and_nothing_stored(self):
        # The feedback's text limit keeps the largest body the service reads (a feedback's) above the
        # upload's, so that the upload sent in chunks below is refused while it is still read whole.
        service = Service('--max-field-bytes', '16', '--max-long-field-bytes', '16', '--max-text-bytes', '1000',
                          '--max-upload-bytes', '100',
                          '--requests-per-minute', '1000')
        try:
            cases = [
                ('/Ostrivex/AutoFeedback.php', feedback_body('report', os_name='W' * 17), FORM_TYPE),
                ('/Ostrivex/AutoFeedback.php', feedback_body('\u0416' * 501), FORM_TYPE),  # 1,002 bytes of UTF-8
                ('/Ostrivex/AutoFeedback.php', b'text=' + b'a' * 20000, FORM_TYPE),  # over httplib's body limit
                ('/Ostrivex/upload.php', upload_body(b'C:\\debug.log', b'x' * 101, b''), UPLOAD_TYPE),
                ('/Ostrivex/upload.php', upload_body(b'C:\\debug.log', b'x', b'e' * 17), UPLOAD_TYPE),
                ('/Ostrivex/upload.php', upload_body(b'C:\\debug.log', b'x' * 20000, b''), UPLOAD_TYPE),
            ]
            for path, body, headers in cases:
                status, reply = service.request('POST', path, body, headers)
                self.assertEqual(status, 413, (path, body[:60]))
                self.assertFalse(reply.startswith(b'$'))
            # Sent in chunks, without a length: refused as it grows past the upload's limit (4,228
            # bytes here), but not past the largest body httplib reads (a feedback's, 7,928), so the
            # answer is never lost to a reset.
            chunks = (b'x' * 1000 for _ in range(5))
            status, _ = service.request('POST', '/Ostrivex/upload.php', chunks, UPLOAD_TYPE, chunked=True)
            self.assertEqual(status, 413)
            # Malformed: 400.
            for path, body, headers in [
                ('/Ostrivex/AutoFeedback.php', b'text=%zz', FORM_TYPE),
                ('/Ostrivex/upload.php', upload_body(b'a', b'x', b'')[:-10], UPLOAD_TYPE),
                ('/Ostrivex/upload.php', upload_body(b'a', b'x', b''), {'Content-Type': 'multipart/form-data; boundary=zz'}),
            ]:
                self.assertEqual(service.request('POST', path, body, headers)[0], 400, body[:60])
            # A compressed body is not inflated.
            self.assertEqual(service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body('x'),
                                             dict(FORM_TYPE, **{'Content-Encoding': 'gzip'}))[0], 415)
            self.assertEqual(service.listed('feedback'), [])
            self.assertEqual(service.listed('uploads'), [])
            self.assertEqual(service.uploads_folder(), [])
            # Within the limits the same service stores.
            self.assertEqual(service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body('report'),
                                             FORM_TYPE), (200, b'OK'))
            self.assertEqual(len(service.listed('feedback')), 1)
        finally:
            code, output = service.stop(signal.SIGINT)
        self.assertEqual(code, 0, output)

    def test_a_large_refused_body_is_read_to_its_end_before_the_answer(self):
        # A feedback body far over its own limit, below the upload's: the sender is still sending
        # when the service has decided; it gets the 413, not a reset connection.
        service = Service('--max-text-bytes', '64', '--max-upload-bytes', '4000000')
        try:
            for size in [100000, 1000000, 3000000, 3900000]:
                status, _ = service.request('POST', '/Ostrivex/AutoFeedback.php', b'text=' + b'a' * size, FORM_TYPE)
                self.assertEqual(status, 413, size)
            self.assertEqual(service.listed('feedback'), [])
        finally:
            code, output = service.stop()
        self.assertEqual(code, 0, output)

    def test_a_flood_is_limited(self):
        service = Service('--requests-per-minute', '2', '--version-checks-per-minute', '5')
        try:
            statuses = [service.request('GET', '/Ostrivex/version.txt')[0] for _ in range(5)]
            self.assertEqual(statuses, [200] * 5)
            status, body = service.request('GET', '/Ostrivex/version.txt')
            self.assertEqual(status, 429)
            self.assertFalse(body.startswith(b'$'))
            # Posts have a bucket of their own, which version checks did not spend.
            statuses = [service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body('flood %d' % i),
                                        FORM_TYPE)[0] for i in range(3)]
            self.assertEqual(statuses, [200, 200, 429])
            self.assertEqual([r['text'] for r in service.listed('feedback')], ['flood 0', 'flood 1'])
        finally:
            code, output = service.stop()
        self.assertEqual(code, 0, output)

    def test_no_page_without_a_configured_key(self):
        service = Service()
        try:
            for headers, query in [({}, ''), ({'Authorization': 'Bearer '}, ''), ({}, '?key=')]:
                self.assertEqual(service.request('GET', '/Ostrivex/admin' + query, headers=headers)[0], 403)
        finally:
            service.stop()

    def test_an_empty_or_short_key_file_is_refused_at_start(self):
        folder = tempfile.mkdtemp(prefix='ox-service-key-')
        try:
            key_file = os.path.join(folder, 'admin.key')
            for key, reason in [('', b'holds no key'), ('k' * 31 + '\n', b'shorter than 32 characters')]:
                with open(key_file, 'w') as out:
                    out.write(key)
                done = subprocess.run([SERVICE, '--listen', '127.0.0.1:0', '--data', os.path.join(folder, 'data'),
                                       '--admin-key-file', key_file], capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2, key)
                self.assertIn(reason, done.stderr)
                self.assertNotIn(b'k' * 31, done.stderr)
                self.assertEqual(done.stdout, b'')
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_a_database_it_cannot_reach_stops_the_start_with_the_reason(self):
        folder = tempfile.mkdtemp(prefix='ox-service-database-')
        try:
            secret = 'pw-never-printed-5f1c'
            database = 'postgresql://ox:%s@/ostrivex?host=/nonexistent-ox-socket&connect_timeout=2' % secret
            for extra in [[], ['--list', 'feedback']]:
                done = subprocess.run([SERVICE, '--listen', '127.0.0.1:0', '--data', os.path.join(folder, 'data'),
                                       '--database', database] + extra, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 1, extra)
                self.assertIn(b'cannot connect to the PostgreSQL database', done.stderr)
                self.assertNotIn(secret.encode(), done.stderr)
                self.assertEqual(done.stdout, b'')  # never "listening"
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_only_the_trusted_proxy_names_the_sender(self):
        service = Service('--requests-per-minute', '2', '--trusted-proxy', '127.0.0.2', '--connections-per-address', '2')
        slow = []
        try:
            # Every sender's connections come from the proxy: its address has no cap on them.
            slow = [SlowSender(service.port, '127.0.0.2') for _ in range(3)]
            time.sleep(1)
            self.assertEqual([s.closed_after for s in slow], [None] * 3)
            def post(text, source, forwarded):
                return service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body(text),
                                       dict(FORM_TYPE, **{'X-Forwarded-For': forwarded}), source=source)[0]
            # Through the proxy each sender has its own bucket, whatever the client itself wrote.
            self.assertEqual([post('a%d' % i, '127.0.0.2', '10.9.9.9, 203.0.113.7') for i in range(3)], [200, 200, 429])
            self.assertEqual(post('b', '127.0.0.2', '203.0.113.8'), 200)
            # From anyone else the header is the sender's own words and is ignored.
            self.assertEqual([post('c%d' % i, '127.0.0.1', '198.51.100.%d' % i) for i in range(3)], [200, 200, 429])
            peers = {r['text']: r['peer'] for r in service.listed('feedback')}
            self.assertEqual(peers, {'a0': '203.0.113.7', 'a1': '203.0.113.7', 'b': '203.0.113.8',
                                     'c0': '127.0.0.1', 'c1': '127.0.0.1'})
        finally:
            for sender in slow:
                sender.close()
            code, output = service.stop()
        self.assertEqual(code, 0, output)


def raw_exchange(port, data, source='127.0.0.1', timeout=10):
    """Sends `data` on one connection from `source` and reads the answer until the service closes:
    (status or None, the bytes read). A reset connection counts as closed."""
    connection = socket.create_connection(('127.0.0.1', port), timeout=timeout, source_address=(source, 0))
    answer = b''
    try:
        try:
            connection.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        while True:
            try:
                chunk = connection.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    finally:
        connection.close()
    match = re.match(rb'HTTP/1\.1 (\d{3}) ', answer)
    return (int(match.group(1)) if match else None), answer


class SlowSender:
    """A connection from `source` that sends one header line every `interval` seconds, for ever,
    until the service closes it or the test does."""

    def __init__(self, port, source, interval=1.0):
        self.socket = socket.create_connection(('127.0.0.1', port), timeout=30, source_address=(source, 0))
        self.closed_after = None
        self.answer = b''
        self._stop = threading.Event()
        self._started = time.monotonic()
        self._thread = threading.Thread(target=self._run, args=(interval,), daemon=True)
        self._thread.start()

    def _run(self, interval):
        lines = [b'GET /Ostrivex/version.txt HTTP/1.1\r\n'] + [b'X-Slow-%d: 1\r\n' % i for i in range(1000)]
        for line in lines:
            if self._stop.is_set():
                return
            try:
                self.socket.sendall(line)
            except OSError:
                break
            ready, _, _ = select.select([self.socket], [], [], interval)
            if ready:
                break
        try:
            while True:
                chunk = self.socket.recv(4096)
                if not chunk:
                    break
                self.answer += chunk
        except OSError:
            pass
        self.closed_after = time.monotonic() - self._started

    def close(self):
        self._stop.set()
        self.socket.close()
        self._thread.join(timeout=5)


class HostileClients(unittest.TestCase):
    """Clients that try to hold the service's memory, workers or disk; each bounded in time and size."""

    def test_header_lines_and_bytes_are_capped(self):
        service = Service('--requests-per-minute', '1000')
        try:
            request_line = b'GET /Ostrivex/version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n'
            cases = [
                (b'', 200),
                (b''.join(b'X-Many-%d: %s\r\n' % (i, b'v' * 80) for i in range(150)), 431),  # 150 lines, ~14 KB
                (b''.join(b'X-Long-%d: %s\r\n' % (i, b'v' * 4000) for i in range(8)), 431),  # 8 lines, 32 KB
                (b''.join(b'X-Few-%d: %s\r\n' % (i, b'v' * 100) for i in range(40)), 200),   # a proxy's worth
            ]
            for headers, expected in cases:
                status, answer = raw_exchange(service.port, request_line + headers + b'\r\n')
                self.assertEqual(status, expected, answer[:200])
                if expected == 200:
                    self.assertTrue(answer.endswith(b'$8.5.1'), answer[-100:])
        finally:
            code, output = service.stop()
        self.assertEqual(code, 0, output)

    def test_slow_senders_hold_no_other_request_nor_the_stop(self):
        service = Service('--requests-per-minute', '1000', '--connections-per-address', '4', '--header-seconds', '3')
        slow = []
        try:
            # Twelve connections from one address trickling header lines, more than the old pool had
            # workers: the address keeps four, the others are refused at once.
            slow = [SlowSender(service.port, '127.0.0.2') for _ in range(12)]
            time.sleep(1.5)
            refused = [s for s in slow if s.closed_after is not None]
            self.assertEqual(len(refused), 8, [s.closed_after for s in slow])
            self.assertTrue(all(s.answer.startswith(b'HTTP/1.1 429 ') for s in refused))
            # Another address is served meanwhile, at once.
            started = time.monotonic()
            status, answer = raw_exchange(service.port, b'GET /Ostrivex/version.txt HTTP/1.1\r\n\r\n', timeout=4)
            self.assertEqual(status, 200, answer)
            self.assertLess(time.monotonic() - started, 2)
            # The head has one deadline in all: the kept ones are cut with 408 when it passes, though
            # they never stopped sending.
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline and any(s.closed_after is None for s in slow):
                time.sleep(0.2)
            kept = [s for s in slow if s not in refused]
            self.assertTrue(all(s.closed_after is not None and s.closed_after < 5 for s in kept),
                            [s.closed_after for s in kept])
            self.assertTrue(all(s.answer.startswith(b'HTTP/1.1 408 ') for s in kept))
            # A stop while slow senders wait ends the service within its bound.
            slow += [SlowSender(service.port, '127.0.0.3') for _ in range(4)]
            time.sleep(0.5)
            started = time.monotonic()
            service.process.send_signal(signal.SIGTERM)
            service.process.wait(timeout=10)
            self.assertLess(time.monotonic() - started, 2)
        finally:
            for sender in slow:
                sender.close()
            code, output = service.stop()
        self.assertEqual(code, 0, output)

    def test_a_partial_upload_left_by_a_stop_is_removed_at_start(self):
        stray = 'upload-' + '7' * 32 + '.bin.part'

        def leave_a_partial_upload(data):
            os.makedirs(os.path.join(data, 'uploads'))
            with open(os.path.join(data, 'uploads', stray), 'wb') as out:
                out.write(b'half of a debug lo')

        service = Service(prepare=leave_a_partial_upload)
        try:
            self.assertEqual(service.uploads_folder(), [])
            self.assertEqual(service.request('POST', '/Ostrivex/upload.php', upload_body(b'C:\\d.log', b'x' * 100, b''),
                                             UPLOAD_TYPE), (200, b'OK'))
            stored = service.listed('uploads')[0]['stored_name']
            self.assertEqual(service.uploads_folder(), [stored])
        finally:
            code, output = service.stop()
        self.assertEqual(code, 0, output)

    def test_a_data_folder_it_cannot_write_stops_the_start_with_the_reason(self):
        service = Service()
        data = service.data
        try:
            self.assertEqual(service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body('before'), FORM_TYPE),
                             (200, b'OK'))
        finally:
            # The folder outlives this service: the next start finds a store it cannot write.
            service.process.send_signal(signal.SIGTERM)
            service.process.communicate(timeout=60)
        try:
            command = [SERVICE, '--listen', '127.0.0.1:0', '--data', data]
            if os.geteuid() == 0:
                # Root writes through permissions: the folder is mounted read-only instead, in a
                # mount namespace of the service's own.
                command = ['unshare', '--mount', 'sh', '-c',
                           'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', data] + command
            else:
                for folder in [data, os.path.join(data, 'uploads')]:
                    os.chmod(folder, 0o500)
            done = subprocess.run(command, capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 1, done)
            self.assertNotIn(b'listening', done.stdout)
            self.assertRegex(done.stderr, rb'cannot write')
        finally:
            for folder in [data, os.path.join(data, 'uploads')]:
                os.chmod(folder, 0o700)
            shutil.rmtree(service.folder, ignore_errors=True)

    def test_one_access_line_per_answer_and_one_error_line_per_failure_without_contents_or_key(self):
        key = 'k' * 40
        service = Service('--requests-per-minute', '1000', key=key)
        try:
            secret = 'PRIVATE-REPORT-TEXT-\u0416'
            self.assertEqual(service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body(secret), FORM_TYPE),
                             (200, b'OK'))
            self.assertEqual(service.request('GET', '/Ostrivex/admin?key=' + key)[0], 200)
            self.assertEqual(service.request('GET', '/Ostrivex/admin', headers={'Authorization': 'Bearer ' + key})[0], 200)
            self.assertEqual(service.request('GET', '/nothing%0aforged%20line')[0], 404)
            # A failure of the service's own: its uploads folder gone.
            shutil.rmtree(os.path.join(service.data, 'uploads'))
            self.assertEqual(service.request('POST', '/Ostrivex/upload.php', upload_body(b'C:\\PRIVATE-NAME.log',
                                                                                       b'PRIVATE-BYTES', b''),
                                             UPLOAD_TYPE)[0], 500)
        finally:
            # The logs are read once the service has stopped: a line is written after its answer.
            service.process.send_signal(signal.SIGTERM)
            out, err = service.process.communicate(timeout=60)
        try:
            with open(os.path.join(service.data, 'access.log'), 'rb') as log:
                access = log.read().decode('ascii').splitlines()
            with open(os.path.join(service.data, 'error.log'), 'rb') as log:
                errors = log.read().decode('ascii').splitlines()
        finally:
            shutil.rmtree(service.folder, ignore_errors=True)
        output = out + err
        self.assertEqual(service.process.returncode, 0, output)
        # A line is written once its answer is sent: two answers close together may log in either order.
        shape = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ 127\.0\.0\.1 (\S+) (\S+) (\d{3}) \S+ \d+$')
        logged = sorted(shape.match(line).groups() if shape.match(line) else (line,) for line in access)
        self.assertEqual(logged, sorted([
            ('POST', '/Ostrivex/AutoFeedback.php', '200'), ('GET', '/Ostrivex/admin', '200'),
            ('GET', '/Ostrivex/admin', '200'), ('GET', '/nothing\\x0aforged\\x20line', '404'),
            ('POST', '/Ostrivex/upload.php', '500')]))
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], r'500 /Ostrivex/upload\.php from 127\.0\.0\.1: upload not stored: cannot create')
        self.assertIn(errors[0].encode(), output)  # on stderr too
        for text in access + errors:
            for private in ['PRIVATE', key, 'forged line']:
                self.assertNotIn(private, text)

    def test_quotas_answer_507_keep_nothing_of_the_refused_and_log_it(self):
        service = Service('--requests-per-minute', '1000', '--max-uploads-total-bytes', '1000',
                          '--max-store-bytes', '65536')
        data = service.data
        try:
            def upload(size):
                return service.request('POST', '/Ostrivex/upload.php', upload_body(b'C:\\d.log', b'u' * size, b''),
                                       UPLOAD_TYPE)[0]
            self.assertEqual([upload(600), upload(600), upload(300)], [200, 507, 200])
            self.assertEqual(len(service.uploads_folder()), 2)
            self.assertEqual(sorted(u['size'] for u in service.listed('uploads')), [300, 600])
            # Reports until the store is full: the refused one leaves nothing behind.
            statuses = [service.request('POST', '/Ostrivex/AutoFeedback.php', feedback_body('r%d ' % i + 'x' * 20000),
                                        FORM_TYPE)[0] for i in range(8)]
            self.assertIn(507, statuses)
            self.assertEqual(set(statuses), {200, 507})
            kept = ['r%d' % i for i, status in enumerate(statuses) if status == 200]
            self.assertEqual([r['text'].split(' ')[0] for r in service.listed('feedback')], kept)
            with open(os.path.join(data, 'error.log')) as log:
                errors = log.read()
            self.assertIn("uploads' quota of 1000 bytes", errors)
            self.assertIn('feedback not stored', errors)
        finally:
            service.process.send_signal(signal.SIGTERM)
            service.process.communicate(timeout=60)
        # A new start counts what the uploads already hold.
        again = subprocess.Popen([SERVICE, '--listen', '127.0.0.1:0', '--data', data, '--max-uploads-total-bytes',
                                  '1000'], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = again.stdout.readline().decode()
            port = int(re.fullmatch(r'listening on 127\.0\.0\.1:(\d+)\n', line).group(1))
            connection = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
            connection.request('POST', '/Ostrivex/upload.php', upload_body(b'C:\\d.log', b'u' * 200, b''), UPLOAD_TYPE)
            self.assertEqual(connection.getresponse().status, 507)
            connection.close()
        finally:
            again.send_signal(signal.SIGTERM)
            again.communicate(timeout=60)
            shutil.rmtree(service.folder, ignore_errors=True)
        self.assertEqual(again.returncode, 0)


class PublishedVersion(unittest.TestCase):
    def test_version_text_and_file(self):
        service = Service('--version', '8.5.2')
        try:
            self.assertEqual(service.request('GET', '/Ostrivex/version.txt'), (200, b'$8.5.2'))
        finally:
            service.stop()
        folder = tempfile.mkdtemp(prefix='ox-service-version-')
        version_file = os.path.join(folder, 'version.txt')
        with open(version_file, 'wb') as out:
            out.write(b'8.5.1\n')
        service = Service('--version-file', version_file)
        try:
            self.assertEqual(service.request('GET', '/Ostrivex/version.txt'), (200, b'$8.5.1\n'))
            with open(version_file, 'wb') as out:
                out.write(b'8.5.3')
            self.assertEqual(service.request('GET', '/Ostrivex/version.txt'), (200, b'$8.5.3'))
            os.remove(version_file)
            status, body = service.request('GET', '/Ostrivex/version.txt')
            self.assertEqual(status, 503)
            self.assertFalse(body.startswith(b'$'))
        finally:
            code, output = service.stop()
            shutil.rmtree(folder, ignore_errors=True)
        # The maker learns why: a line on stderr (and in the error log).
        self.assertIn(b'503 /Ostrivex/version.txt from 127.0.0.1: cannot read the version file', output)


def enter_loopback_namespace():
    """Runs this script again inside a network namespace with the loopback interface only."""
    if os.environ.get('OX_SERVICE_TEST_NAMESPACE') == '1':
        return
    probe = subprocess.run(['unshare', '--net', '--map-root-user', 'true'], capture_output=True)
    if probe.returncode != 0:
        print('service_process_test: no network namespace here (%s); running on the host\'s loopback' %
              probe.stderr.decode(errors='replace').strip(), file=sys.stderr)
        return
    environment = dict(os.environ, OX_SERVICE_TEST_NAMESPACE='1')
    command = ['unshare', '--net', '--map-root-user', 'sh', '-c', 'ip link set lo up && exec "$@"', 'sh',
               sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    sys.stdout.flush()
    os.execvpe('unshare', command, environment)


if __name__ == '__main__':
    enter_loopback_namespace()
    SERVICE = os.path.abspath(sys.argv.pop(1))
    unittest.main()

"""Runs the pages of web/ in Chromium, on the simulator's sample: behind the demo's web server, and
behind those of deploy/appliance with their passwords. With --webkit, an operator's way through the
page runs in WebKitGTK. For scripts/isolate: it uses the daemon's socket.

usage: page_test.py BUILD-FOLDER [--webkit | TEST...]

The tests find elements by data attributes, which do not change with the page's looks."""

import contextlib
import json
import os
import pathlib
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.file_detector import UselessFileDetector

from deployed import SOCKET, Appliance, listens, start, stop, wait_for

ROOT = pathlib.Path(__file__).resolve().parent.parent
WORK = pathlib.Path(tempfile.mkdtemp())
PROGRAM, PAGES, TREE, HOLD = (WORK / name for name in ('tzr4417.cgi', 'pages', 'tree', 'hold'))
PAGE, URL = 'http://127.0.0.1:8080/', 'http://127.0.0.1:8080/cgi-bin/tzr4417.cgi'
CONTACT = 'system/contact'
WHOLE = '/configuration/'
USER = {}  # whom the browser runs as, since it keeps its sandbox only without root
if os.getuid() == 0:
    nobody = pwd.getpwnam('nobody')
    USER = {'user': nobody.pw_uid, 'group': nobody.pw_gid, 'extra_groups': []}


class PageTest(unittest.TestCase):
    """Each test has a new tree, daemon, web server and window."""

    build = None  # the folder of the programs
    webkit = False  # WebKitGTK in place of Chromium

    @classmethod
    def setUpClass(cls):
        home = cls.home = tempfile.mkdtemp()
        if USER:
            os.chown(home, USER['user'], USER['group'])
        if cls.webkit:
            cls.addClassCleanup(stop, start('Xvfb', ':1', '-ac'))
            wait_for(lambda: '@/tmp/.X11-unix/X1\n' in pathlib.Path('/proc/net/unix').read_text())
        driver = start('WebKitWebDriver' if cls.webkit else 'chromedriver', '--port=9515',
                       env={**os.environ, 'HOME': home, 'DISPLAY': ':1'},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **USER)
        cls.addClassCleanup(shutil.rmtree, home, ignore_errors=True)
        cls.addClassCleanup(stop, driver)
        wait_for(lambda: listens(9515))
        options = ArgOptions()
        if not cls.webkit:
            options = webdriver.ChromeOptions()
            options.add_argument('--headless=new')
            options.add_argument('--window-size=1280,800')
            options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.browser = webdriver.Remote('http://127.0.0.1:9515', options=options, file_detector=UselessFileDetector())
        cls.browser.command_executor._commands['emulate'] = ('POST', '/session/$sessionId/goog/cdp/execute')
        cls.addClassCleanup(cls.browser.quit)

    def setUp(self):
        shutil.rmtree(WORK)
        self.appliance = Appliance(WORK, self.build / 'tzr4417.cgi')
        for file in (ROOT / 'web').iterdir():
            shutil.copy(file, PAGES)
        shutil.copy(ROOT / 'simulator/sample.tree', TREE)
        shutil.copy(ROOT / 'simulator/sample.names', PAGES / 'names.txt')
        self.names = re.findall('^/.*', (PAGES / 'names.txt').read_text(), re.MULTILINE)
        self.program = WORK / 'program'  # what a test may replace
        self.program.symlink_to(PROGRAM)
        self.made = ()  # the messages on the console that a test causes
        if not self.webkit:
            self.addCleanup(self.check_console)
        self.start_daemon()

    def start_daemon(self):
        SOCKET.unlink(missing_ok=True)
        self.daemon = start(self.build / 'simulator/tzr4417-simulator', '--tree', TREE,
                            stdout=subprocess.DEVNULL)
        self.addCleanup(stop, self.daemon, signal.SIGKILL)
        wait_for(lambda: f'{SOCKET}\n' in pathlib.Path('/proc/net/unix').read_text())

    def open(self, page=PAGE):
        environment = {**os.environ, 'TZR4417_PORT': '8080', 'TZR4417_ROOT': str(PAGES),
                       'TZR4417_CGI': str(self.program)}
        server = start('lighttpd', '-D', '-f', ROOT / 'scripts/demo.conf', env=environment,
                       stderr=subprocess.DEVNULL)
        self.addCleanup(stop, server)
        self.addCleanup(self.browser.get, 'about:blank')
        wait_for(lambda: listens(8080))
        self.browser.get(page)
        wait_for(lambda: self.state() == 'good')

    def check_console(self):
        for entry in self.browser.get_log('browser'):
            if entry['level'] not in ('INFO', 'DEBUG'):
                self.assertTrue(any(text in entry['message'] for text in self.made), entry)

    def record(self, answer='run'):
        """Keeps the page's requests for `asked`, and has a shell command answer them; `run` is the program.
        Its writes wait while the file HOLD is there."""
        (WORK / 'asked').write_text('')
        script = WORK / 'script'
        script.write_text(f'''#!/bin/sh
            body=$(cat)
            run() {{ printf %s "$body" | {PROGRAM}; }}
            if [ "$HTTP_X_REQUESTED_WITH" != appliance.js ]; then run; exit; fi
            printf '%s\\n' "$body" >>{WORK}/asked
            case $body in write=*) while [ -e {HOLD} ]; do sleep 0.05; done ;; esac
            {answer}\n''')
        script.chmod(0o755)
        script.replace(self.program)  # at once, as the page polls

    def asked(self, kind='write'):
        return [urllib.parse.unquote_plus(line).removeprefix(f'{kind}={WHOLE}').replace('&value=', ' ')
                for line in (WORK / 'asked').read_text().splitlines() if line.startswith(kind)]

    # The eyes and hands of an operator

    def ask(self, script, *arguments):
        return self.browser.execute_script(f'return {script}', *arguments)

    def emulate(self, command, **parameters):
        self.browser.execute('emulate', {'cmd': command, 'params': parameters})

    def find(self, selector):
        return self.browser.find_element('css selector', selector)

    def state(self):
        return self.ask('document.body.dataset.state')

    def every(self, selector, expression):
        return self.ask(f'[...document.querySelectorAll(arguments[0])].map((e) => {expression})', selector)

    def text(self, role):
        return '\n'.join(self.every(f'[role={role}]', 'e.innerText')).strip()

    def field(self, name):
        return self.find(f'[data-name="{WHOLE}{name}"] :is(input, select, textarea)')

    def value(self, name):
        return self.field(name).get_property('value')

    def button(self, action):
        return self.find(f'[data-action={action}]')

    def row(self, name, part):
        """The button of a row for an action, or with 'note' its note."""
        part = '.note' if part == 'note' else f'[data-action={part}]'
        element = self.find(f'[data-name="{WHOLE}{name}"] {part}')
        self.ask('arguments[0].scrollIntoView({ block: "center" })', element)  # not below the report
        return element

    def stored(self, name):
        return re.search(f'^{WHOLE}{name} (.*)', TREE.read_text(), re.MULTILINE)[1]

    def staged(self):
        return [name.removeprefix(WHOLE) for name in self.every('[data-staged]', 'e.dataset.name')]

    def changed(self, hook='name'):
        return [name.removeprefix(WHOLE) for name in self.every(f'[data-{hook}][data-changed]', f'e.dataset.{hook}')]

    def jobs(self):
        return self.browser.find_elements('css selector', '[data-job]')

    def focus(self):
        return self.browser.switch_to.active_element

    def visible_rows(self):
        return sum(self.every('[data-name]', 'e.checkVisibility()'))

    def route(self, name):
        return self.every(f'[data-route="{WHOLE}{name}"]', 'e.dataset.from')[0]

    def type(self, name, *keys):
        self.field(name).send_keys(Keys.CONTROL + 'a')
        self.field(name).send_keys(*keys)

    def write_as_another(self, name, value):
        fields = urllib.parse.urlencode({'write': WHOLE + name, 'value': value})
        urllib.request.urlopen(URL, fields.encode()).read()

    def read_again(self):
        """Has the page read, without moving the focus, and take what it has read."""
        for _ in range(2):
            count = f'performance.getEntriesByName("{URL}").length'
            before = self.ask(f'[{count}, document.querySelector("[data-action=again]").click()][0]')
            wait_for(lambda: self.ask(count) > before)

    @contextlib.contextmanager
    def during_a_write(self, begin, *keys):
        """Recorded, the write that this begins is not answered within the context."""
        before = len(self.asked())
        HOLD.touch()
        begin(*keys)
        wait_for(lambda: len(self.asked()) > before)
        yield
        HOLD.unlink()

    def wait_for_text(self, text, role='status'):
        wait_for(lambda: text in self.text(role))

    # The tests

    def test_shows_changes_of_a_write(self):
        self.open()
        self.assertEqual(self.visible_rows(), len(self.names))
        self.find('[data-mode=single_2]').click()
        rows = wait_for(self.changed)
        routes = {'encoders/venc1/input': 'in2', 'encoders/venc2/input': 'in2'}
        routes |= {f'outputs/{kind}/streams/stream1/aenc': 'aenc2' for kind in ('rtsp', 'rtmp')}
        routes |= {f'outputs/ts/muxer/mux{n}/component2/encoder': 'aenc2' for n in (1, 2)}
        self.assertEqual({name: self.route(name) for name in self.changed('route')}, routes)
        self.assertGreater(min(self.every('path', 'e.getTotalLength()')), 9)
        self.assertEqual([name for name in rows if f'\n{name} ' not in self.text('status')], [])
        self.assertIn('mux1/bitrate 6571789 → 6507789', self.text('status'))
        self.find('#only-changed').send_keys(Keys.SPACE)
        self.assertEqual(self.visible_rows(), 9)
        self.emulate('Emulation.setDeviceMetricsOverride', width=390, height=800, deviceScaleFactor=1, mobile=True)
        self.assertEqual(self.ask('document.documentElement.scrollWidth'), 390)
        self.emulate('Emulation.clearDeviceMetricsOverride')

    def test_is_worked_by_keyboard(self):
        self.open()
        self.type('network/ip_addr', '10.9.8.7', Keys.ENTER)
        self.row('network/ip_addr', 'confirm').send_keys(Keys.ENTER)
        wait_for(lambda: sorted(self.changed()) == ['network/broadcast_addr', 'network/ip_addr'])
        self.assertEqual(self.value('network/broadcast_addr'), '10.9.8.255')
        self.assertEqual(self.focus(), self.field('network/ip_addr'))
        self.type('network/ip_addr', 'x', Keys.ESCAPE)
        self.assertEqual(self.value('network/ip_addr'), '10.9.8.7')
        self.type(CONTACT, 'two', Keys.SHIFT + Keys.ENTER)
        self.field(CONTACT).send_keys('5/ lines')
        self.button('write-all').send_keys(Keys.ENTER)
        wait_for(lambda: CONTACT in self.changed())
        self.assertEqual((self.value(CONTACT), self.focus()), ('two\n5/ lines', self.find('#result')))
        self.find('[data-mode=single_2]').send_keys(Keys.ENTER)
        wait_for(lambda: self.route('encoders/venc1/input') == 'in2' and len(self.jobs()) == 3)
        self.button('undo').send_keys(Keys.ENTER)
        wait_for(lambda: self.route('encoders/venc1/input') == 'in1')
        self.find('#filter').send_keys('system contact')
        self.assertEqual(self.visible_rows(), 1)

    def test_writes_staged_values_in_turn(self):
        self.open()
        self.record()
        self.field('network/mtu').send_keys(Keys.ENTER)
        self.find('[data-mode=single_1]').click()
        self.type('network/mtu', '1400')
        self.type(CONTACT, 'me')
        self.type('network/dns1', 'nowhere')
        self.type('outputs/ts/udp/dest1/ttl', '256')
        self.read_again()
        self.assertEqual(self.staged(), [CONTACT, 'network/dns1', 'network/mtu', 'outputs/ts/udp/dest1/ttl'])
        self.assertEqual(self.row('network/mtu', 'note').text, 'not written · stored: 1500')
        self.assertFalse(self.ask('window.dispatchEvent(new Event("beforeunload", { cancelable: true }))'))
        with self.during_a_write(self.button('write-all').click):
            self.assertIn(f'Writing network/mtu = 1400 … Then {CONTACT} = me.', self.text('status'))
            self.assertIn('2 not written', self.find('#result').text)
            self.assertFalse(self.button('write-all').is_displayed())
            self.type('network/mtu', '1401')
        self.wait_for_text('Stored: 2 of 2 values.')
        self.assertEqual(self.asked(), ['network/mtu 1400', f'{CONTACT} me'])
        self.assertEqual((self.value('network/mtu'), self.stored('network/mtu')), ('1401', '1400'))
        self.row('network/mtu', 'write').click()  # over the page's own write, which needs no question
        self.wait_for_text('Stored: network/mtu = 1401.')
        with self.during_a_write(self.find('[data-mode=dual]').click):
            for value in ('1300', '1200'):
                self.type('network/mtu', value, Keys.ENTER)
        self.wait_for_text('Stored: network/mtu = 1200.')
        self.assertIn('dns1 = nowhere is not', self.text('alert'))  # which these have not wiped
        self.row('network/dns1', 'anyway').click()
        wait_for(lambda: self.staged() == ['outputs/ts/udp/dest1/ttl'])
        self.assertEqual(self.asked()[2:], ['network/mtu 1401', 'inputs/video/mode dual', 'network/mtu 1200',
                                            'network/dns1 nowhere'])
        self.button('discard').click()
        self.assertEqual((self.staged(), self.text('alert')), ([], ''))

    def test_lists_its_writes_and_undoes_each(self):
        self.open()
        self.record()
        with self.during_a_write(self.find('[data-mode=single_2]').click):
            self.type('network/mtu', '1400')
            self.type(CONTACT, 'me', Keys.ENTER)
            self.button('take-back').click()
        self.wait_for_text('Stored: inputs/video/mode = single_2.')
        self.field('encoders/venc2/codec').send_keys(Keys.ARROW_DOWN)
        self.button('write-all').click()
        self.wait_for_text('Stored: 3 of 3 values.')
        self.assertEqual(self.every('[data-job]', 'e.open'), [True, False])
        self.write_as_another('network/mtu', '1300')
        self.read_again()
        self.wait_for_text('network/mtu 1500 → 1400, now 1300')
        self.button('undo').click()
        self.wait_for_text('Stored: 2 of 2 values.')
        mode, both, undo = reversed(self.jobs())
        self.assertTrue(both.find_element('css selector', '[data-action=undo]').get_property('disabled'))
        for part in ('summary', '[data-action=undo]'):
            mode.find_element('css selector', part).click()
        self.wait_for_text('inputs/video/mode single_2 → single_1')
        self.assertEqual(self.asked()[4:], ['encoders/venc2/codec h264', f'{CONTACT} ', 'inputs/video/mode single_1'])
        self.assertEqual((self.changed(), self.staged()), (['network/mtu'], []))
        self.button('clear').click()
        self.assertEqual((self.changed(), self.text('status'), self.jobs()), ([], '', []))

    def test_keeps_a_colleague_s_writes(self):
        self.open()
        self.record()
        mode, name = 'inputs/video/mode', 'system/name'
        self.find('[data-mode=single_2]').click()
        self.wait_for_text('Stored')
        self.write_as_another(mode, 'single_1')  # as before
        self.read_again()
        self.wait_for_text(f'Changed elsewhere:\n{mode} single_2 → single_1')
        self.assertEqual(len(self.every('[data-name][data-changed=elsewhere]', '1')), 9)
        # One that is staged
        self.type(CONTACT, 'me')
        self.write_as_another(CONTACT, 'colleague')
        self.button('write-all').click()
        self.wait_for_text(f'Not sent: {CONTACT} = me would replace colleague', 'alert')
        self.row(CONTACT, 'cancel').click()
        # What another client writes meanwhile
        with self.during_a_write(self.find('[data-mode=single_2]').click):
            self.write_as_another(CONTACT, 'second')
        self.wait_for_text(f'{CONTACT} colleague → second')
        with self.during_a_write(self.button('undo').click):
            self.write_as_another(name, 'third')
        self.wait_for_text(f'Staged, because they still differ: {CONTACT}.')
        self.assertEqual((self.staged(), self.stored(CONTACT), self.stored(name)), ([CONTACT], 'second', 'third'))

    def test_settles_unknown_outcomes(self):
        self.made = ('504 (Gateway Timeout)', '500 (Internal Server Error)')
        self.open()
        for value, first, last, outcome in (
                ('me', 'run >/dev/null', "printf 'Status: 504\n\n'", 'Stored'),
                ('you', ':', "printf 'HTTP/1.1 500 Internal Server Error\n\nx'", 'Not kept')):
            self.record(f'case $body in write=*) {first}; touch {HOLD}; {last}; exit ;; esac\n'
                        f"if [ -e {HOLD} ]; then printf 'Status: 504\n\n'; else run; fi")
            self.type(CONTACT, value, Keys.ENTER)
            self.wait_for_text(f'Maybe stored: {CONTACT} = {value}.', 'alert')
            self.wait_for_text(f'Maybe stored: {CONTACT} = {value}.')
            self.assertEqual((self.row(CONTACT, 'note').text[:12], self.staged()), ('maybe stored', [CONTACT]))
            HOLD.unlink()
            self.wait_for_text(f'{outcome}: {CONTACT} = {value}.')
            self.assertEqual('broke' in self.text('alert'), outcome == 'Not kept')
            self.assertEqual(self.row(CONTACT, 'note').text.split(' · ')[0], outcome.lower())
        self.assertEqual((self.value(CONTACT), self.staged()), ('you', [CONTACT]))

    def test_exports_and_imports(self):
        self.open()
        # With the rate, which stands after it in the file, the appliance corrects this.
        self.write_as_another('encoders/venc1/frame_ctrl/enable', 'yes')
        if not self.webkit:
            self.emulate('Browser.setDownloadBehavior', behavior='allow', downloadPath=self.home)
        self.button('export').send_keys(Keys.ENTER)
        file, = wait_for(lambda: list(pathlib.Path(self.home).glob('*.json')))
        content = json.loads(file.read_text())
        self.assertEqual((content['name'], content['serial_number'], content['version'], len(content['values'])),
                         ('Encoder Studio 1', '4417-00-00128', '1.0.0', len(self.names)))
        before = TREE.read_text()
        for name, value in (('inputs/video/mode', 'single_2'), ('outputs/rtsp/streams/stream1/aenc', 'off'),
                            ('encoders/venc1/frame_ctrl/rate', '4'), ('encoders/venc2/codec', 'mjpeg'),
                            ('outputs/ts/muxer/mux2/component1/encoder', 'off'), ('encoders/aenc1/bitrate', '64000'),
                            ('outputs/ts/muxer/mux1/mode', 'vbr'), ('network/subnet_mask', '255.0.0.0'),
                            ('encoders/venc2/text_overlay/text', ''), (CONTACT, 'two words')):
            self.write_as_another(name, value)
        self.record()
        self.read_again()
        for wrong in ('{', '{"values": {"/configuration/system/contact": 5}}'):
            file.write_text(wrong)
            self.button('import').send_keys(str(file))
            self.wait_for_text('is no file of an export')
            self.button('clear').send_keys(Keys.ENTER)
        lock = 'system/front_panel/lock'
        content['values'] |= {f'{WHOLE}no/such': 'x', f'{WHOLE}system/model': 'y', f'{WHOLE}{lock}': 'maybe'}
        file.write_text(json.dumps(content))
        self.button('import').send_keys(str(file))
        self.wait_for_text('does not have: no/such.')
        self.assertIn('left as it is: system/model.', self.text('status'))
        with self.during_a_write(self.button('write-all').send_keys, Keys.ENTER):
            self.write_as_another('system/location', 'elsewhere')
        self.wait_for_text('Staged, because they still differ')
        self.assertIn(f'{lock} = maybe is not one of yes, no', self.text('alert'))
        for name in ('system/location', lock):
            self.row(name, 'cancel').send_keys(Keys.ENTER)
        self.row('network/subnet_mask', 'confirm').send_keys(Keys.ENTER)
        wait_for(lambda: 'network/subnet_mask' not in self.staged())
        self.assertEqual((len(self.jobs()), self.staged()), (1, ['encoders/venc1/frame_ctrl/enable']))
        self.button('write-all').send_keys(Keys.ENTER)
        wait_for(lambda: not self.staged())
        self.assertEqual(TREE.read_text().replace(' elsewhere\n', ' "Building 4, control room"\n'), before)

    def test_asks_before_the_network_moves_away(self):
        self.made = ('500 (Internal Server Error)',)
        self.open()
        self.record()
        for name, value in (('network/ip_addr', '10.9.8.7'), ('network/subnet_mask', '255.0.0.0'),
                            ('services/http/port', '81')):
            self.type(name, value, Keys.ENTER)
        self.assertIn('http://10.9.8.7:8080/', self.row('network/ip_addr', 'note').text)
        self.assertFalse(self.button('write-all').is_displayed())
        self.row('services/http/port', 'confirm').click()
        self.wait_for_text('Stored: services/http/port = 81.')
        self.button('confirm-all').click()
        wait_for(lambda: len(self.asked()) == 3)
        stop(self.daemon, signal.SIGKILL)
        wait_for(lambda: self.state() == 'trouble')
        self.assertEqual(self.asked(), ['services/http/port 81', 'network/subnet_mask 255.0.0.0',
                                        'network/ip_addr 10.9.8.7'])
        self.assertEqual(self.find('#moved a').get_attribute('href'), 'http://10.9.8.7:8080/')

    def test_follows_names_txt(self):
        names = '\n'.join(self.names)
        for name, about in (('venc1/codec', 'pattern [\n  range 5'), ('rtmp/streams/stream1/key', 'secret'),
                            ('network/mtu', 'label Packet size')):
            names = names.replace(name, f'{name}\n  {about}')
        (PAGES / 'names.txt').write_text(names)
        self.open()
        self.type('encoders/venc1/codec', 'mjpeg', Keys.ENTER)  # a wrong range and pattern do not count
        wait_for(lambda: 'encoders/venc1/codec' in self.changed())
        key = 'outputs/rtmp/streams/stream1/key'
        for count, value in ((2, 's3cret'), (3, 's3cret "too')):
            self.type(key, value, Keys.ENTER)
            wait_for(lambda: len(self.jobs()) == count)
            self.assertIn(f'{key} = •••', self.text('status'))
            self.assertNotIn('s3cret', self.find('body').text)
        self.assertEqual(self.field(key).get_attribute('type'), 'password')
        self.row(key, 'look').click()
        self.assertEqual(self.field(key).get_attribute('type'), 'text')
        self.find('#filter').send_keys('packet size')
        self.assertEqual(self.visible_rows(), 2)  # with the staged one

    def test_follows_links_to_parameters(self):
        self.open(f'{PAGE}#{WHOLE}network/mtu')
        self.assertEqual(self.focus(), self.field('network/mtu'))
        self.ask(f'(location.hash = "{WHOLE}network/dhcp")')
        wait_for(lambda: self.focus() == self.field('network/dhcp'))
        self.button('fold').click()
        self.assertEqual(self.visible_rows(), 0)
        self.find('#groups').find_element('xpath', '..').click()
        self.find('#groups').find_element('link text', 'encoders/aenc1').click()
        wait_for(lambda: self.focus().text == 'encoders/aenc1')
        self.assertEqual(self.visible_rows(), sum('/aenc1/' in name for name in self.names))
        self.find('[data-block="encoders/venc1"]').send_keys(Keys.ENTER)
        self.assertEqual(self.visible_rows(), sum('/venc1/' in name for name in self.names))
        label = self.find(f'[data-route="{WHOLE}encoders/venc1/input"]').get_attribute('aria-label')
        self.assertEqual(label, 'Camera 1 to venc1: in use')
        self.find('[data-block="encoders/venc1"]').send_keys('/' + Keys.CONTROL + 'a', Keys.NULL)
        self.focus().send_keys('rtmp live')
        self.assertEqual(self.visible_rows(), 1)
        self.focus().send_keys('x')
        self.assertEqual(self.find('#count').text, 'No parameter fits')

    def test_polls_seldom_when_idle_and_not_after_a_401(self):
        self.made = ('401 (Unauthorized)',)
        self.open()
        self.ask("""((later, now) => {
            window.delays = [];
            window.setTimeout = (task, delay) => { delays.push(delay); return later(task, delay); };
            Date.now = () => now() + 61000;
        })(window.setTimeout, Date.now)""")
        wait_for(lambda: self.ask('delays.includes(30000)'))
        self.record("printf 'Status: 401 Unauthorized\\n\\n'")
        self.ask('(delays = [])')
        self.type(CONTACT, 'me')
        self.wait_for_text('password', 'alert')
        self.row(CONTACT, 'write').click()
        self.wait_for_text(f'Not stored: {CONTACT}', 'alert')
        self.assertEqual(self.ask('delays.filter((delay) => delay === 3000 || delay === 30000)'), [])
        self.assertEqual((len(self.asked('read')), self.asked()), (2, []))
        self.record()
        self.button('again').click()
        wait_for(lambda: self.state() == 'good')
        self.assertEqual((self.staged(), self.text('alert')), ([CONTACT], ''))

    def test_tells_complaints(self):
        self.open()
        self.type(CONTACT, 'a "quoted" word', Keys.ENTER)
        wait_for(lambda: 'closing quote' in self.text('alert'))
        self.assertEqual((self.value(CONTACT), self.changed()), ('a "quoted" word', []))
        for value in ('5', '7'):  # a rule sets it if what is stored is not the sum
            self.type('outputs/ts/muxer/mux1/bitrate', value, Keys.ENTER)
            wait_for(lambda: f'bitrate = {value}.' in self.text('status') + self.text('alert'))
        self.assertIn('The appliance has not kept', self.text('alert'))
        self.assertEqual(self.value('outputs/ts/muxer/mux1/bitrate'), '6571789')

    def test_shows_markup_as_text(self):
        self.open()
        markup = '<img src=x onerror="window.harmed = 1">\x01'
        self.type(CONTACT, 'half a se')
        for name in ('system/name', 'inputs/video/in1/label', 'system/language'):
            self.write_as_another(name, markup.replace('"', "'"))
        self.read_again()
        for shown in self.every('title, h1, #flow ul:first-of-type li:first-child b', 'e.textContent'):
            self.assertIn("onerror='window.harmed = 1'", shown)
        self.assertIn('\x01', self.value('system/language'))
        self.assertEqual(self.ask('[document.images.length, window.harmed]'), [0, None])
        self.assertEqual(self.focus(), self.field(CONTACT))
        self.field(CONTACT).send_keys('ntence', Keys.ENTER)
        wait_for(lambda: CONTACT in self.changed())
        self.assertEqual(self.value(CONTACT), 'half a sentence')

    def test_tells_trouble_and_recovers(self):
        self.made = ('500 (Internal Server Error)', 'ERR_CONNECTION_REFUSED')
        self.open()
        stop(self.daemon, signal.SIGKILL)
        wait_for(lambda: self.state() == 'trouble' and 'daemon does not run' in self.text('alert'))
        self.find('[data-mode=single_2]').click()
        wait_for(lambda: 'Not stored' in self.text('alert'))
        self.start_daemon()
        wait_for(lambda: self.state() == 'good')
        self.assertEqual((self.text('alert'), self.staged()), ('', ['inputs/video/mode']))
        self.daemon.send_signal(signal.SIGSTOP)
        wait_for(lambda: self.state() == 'waiting' and 'Waiting' in self.text('status'))
        self.daemon.send_signal(signal.SIGCONT)
        wait_for(lambda: self.state() == 'good')
        some = TREE.read_text().replace(f'{WHOLE}network/mtu', '# ')
        stop(self.daemon)
        TREE.write_text(some)
        self.start_daemon()
        wait_for(lambda: '1 of 142 parameters could not be read' in self.text('alert'))
        self.assertEqual(self.value('network/mtu'), '1500')

    def test_refuses_frames(self):
        (PAGES / 'frame.html').write_text('<link rel="icon" href="icon.svg"><iframe src="/">')
        self.open()
        self.browser.get(f'{PAGE}frame.html')
        self.browser.switch_to.frame(0)
        wait_for(lambda: self.find('body').text == 'This page does not run inside another one.')

    def test_runs_behind_the_appliance_s_web_servers(self):
        self.made = ('403 (Forbidden)',)
        os.chmod(SOCKET, 0o777)
        for name, mode in (('lighttpd', 'single_2'), ('busybox httpd', 'single_1')):
            with self.subTest(name):
                server = self.appliance.serve(name)
                self.browser.get(f'http://admin:secret@127.0.0.1:8080/?{mode}')
                wait_for(lambda: self.state() == 'good')
                self.find(f'[data-mode={mode}]').click()
                wait_for(lambda: len(self.changed()) == 9)
                self.browser.get(f'http://viewer:secret@localhost:8080/?{mode}')
                wait_for(lambda: self.state() == 'good')
                self.type(CONTACT, 'me')
                self.type('network/mtu', '1400')
                self.button('write-all').click()
                self.wait_for_text('Refused: 1 of 2 values. Not sent: 1 of 2 values.')
                self.assertIn('may only look', self.find('header').text)
                self.assertFalse(self.row(CONTACT, 'write').is_displayed() or self.button('write-all').is_displayed())
                self.assertFalse(self.find('[data-mode=dual]').is_enabled())
                self.assertEqual(self.staged(), [CONTACT, 'network/mtu'])
                self.browser.get('about:blank')
                stop(server)


if __name__ == '__main__':
    os.umask(0o022)
    PageTest.build = pathlib.Path(sys.argv.pop(1)).resolve()
    if sys.argv[1:] == ['--webkit']:
        PageTest.webkit = True
        sys.argv[1:] = ['-k', 'keyboard', '-k', 'exports']
    unittest.main()

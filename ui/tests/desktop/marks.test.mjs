// The record editor's lint marks in the desktop window's own engine (WebKitGTK): the coloured
// layer behind the text field must lay its copy of the text out exactly as the field lays out its
// own, so that every mark lies on its match. Checked by pixels: the field's own text drawn alone
// and the mark layer's copy drawn alone in the same ink give the same picture, over the whole
// field and over every mark's rectangles; for long mixed Korean and Latin texts, unbroken runs,
// line breaks and tabs, and scrolled.
//
//   node marks.test.mjs <path of the mireudam program> <path of the web probe>
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { runBrowserTest, saveClass, setSchoolSettings, waitFor } from '../browser/harness.mjs';
import { openWebView } from './webView.mjs';

const probe = process.argv[3];
const behavior = '.record-section[data-section="behavior"]';
const shots = process.env.MRD_SCREENSHOT_DIR;
if (shots) mkdirSync(shots, { recursive: true });

const school = '가상고등학교';
const texts = {
  mixed:
    `${school}에서 1학기 동안 학급 도우미로 활동하며 친구들의 질문을 모아 담임교사에게 전달하는 역할을 꾸준히 맡음. ` +
    `영어 독해에 관심이 높아 토익 대비 모임을 만들고 TOEIC reading passages를 함께 풀며 매주 단어장을 정리함. ` +
    `과학 실험 보고서에서 pH 변화를 측정하고 Excel로 그래프를 그려 발표하였으며, ${school} 과학 축제에서 ` +
    `탐구 결과를 소개함. 수학 시간에는 f(x)=x^2-3x+2 의 그래프를 해석하며 친구에게 설명하는 모습이 돋보임. ` +
    `토론 수업에서 자신의 주장을 근거와 함께 또렷하게 밝히고 상대의 의견을 존중하는 태도를 보임. `.repeat(2),
  unbroken:
    `긴낱말${'가나다라마바사아자차카타파하'.repeat(8)} ${school}의 ` +
    `https://example.org/${'abcdefghij'.repeat(12)} 주소를 ${'W'.repeat(90)}토익 공부 기록에 남김. ` +
    `${'一二三四五六七八九十'.repeat(6)} ${school}`,
  lines: `첫 줄 ${school}\n\n\t탭으로 시작한 줄 토익\n   앞에 공백이 있는 줄\n${'짧은 줄\n'.repeat(12)}마지막 줄 ${school}  \n`,
};

// The editor's field and mark layer, with their ink set so that only one of the two draws text.
function inkOnly(which) {
  const editor = document.querySelector('.record-section[data-section="behavior"] .editor-box');
  const field = editor.querySelector('textarea');
  const layer = editor.querySelector('.editor-backdrop');
  field.style.setProperty('caret-color', 'transparent', 'important');
  field.style.setProperty('color', which === 'field' ? '#000' : 'transparent', 'important');
  layer.style.setProperty('color', which === 'layer' ? '#000' : 'transparent', 'important');
  for (const mark of layer.querySelectorAll('mark')) {
    mark.style.setProperty('color', which === 'layer' ? '#000' : 'transparent', 'important');
    mark.style.setProperty('background', 'none', 'important');
    mark.style.setProperty('box-shadow', 'none', 'important');
  }
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));
}

// The page's own look again.
function inkAsPage() {
  for (const el of document.querySelectorAll('.editor-box textarea, .editor-backdrop, .editor-backdrop mark')) {
    for (const property of ['color', 'caret-color', 'background', 'box-shadow']) el.style.removeProperty(property);
  }
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));
}

// The field's text area (its content box: inside its padding, without its scroll bar) and every
// mark's rectangles that lie in it, in the view's pixels. The padding is left out: there a line
// scrolled half out is cut where each engine cuts a field's text, which is not the words' place.
function geometry() {
  const editor = document.querySelector('.record-section[data-section="behavior"] .editor-box');
  const field = editor.querySelector('textarea');
  const layer = editor.querySelector('.editor-backdrop');
  const box = field.getBoundingClientRect();
  const style = getComputedStyle(field);
  const pad = (side) => parseFloat(style.getPropertyValue(`padding-${side}`));
  const area = {
    x: box.left + field.clientLeft + pad('left'),
    y: box.top + field.clientTop + pad('top'),
    width: field.clientWidth - pad('left') - pad('right'),
    height: field.clientHeight - pad('top') - pad('bottom'),
  };
  const marks = [];
  for (const mark of layer.querySelectorAll('mark')) {
    for (const rect of mark.getClientRects()) {
      if (rect.bottom <= area.y + 2 || rect.top >= area.y + area.height - 2) continue;
      const y = Math.max(rect.top, area.y);
      const bottom = Math.min(rect.bottom, area.y + area.height);
      marks.push({ text: mark.textContent, x: rect.left - 1, y, width: rect.width + 2, height: bottom - y });
    }
  }
  return { area, marks, fieldTop: field.scrollTop, layerTop: layer.scrollTop, fieldWidth: field.clientWidth };
}

await runBrowserTest('window-marks', async ({ core, tokens, check }) => {
  await setSchoolSettings(core, school);
  const { byName } = await saveClass(core, { name: '2학년 3반', ban: 3, students: [[2, 3, 1, '하윤']] });
  const key = { studentId: byName['하윤'].id, sectionKey: 'behavior' };
  const view = await openWebView(probe, `${core.base}/index.html#token=${tokens.tokens.main}&shell=desktop`, {
    width: 1280,
    height: 800,
  });
  try {
    // The launch splash is gone too: while it fades, the page is drawn through it.
    await view.waitFor(
      'the workbench',
      () => document.querySelector('.work.ready') !== null && document.getElementById('boot') === null,
      null,
      120000,
    );
    await view.waitFor('the student row', () => {
      const row = [...document.querySelectorAll('.student-row')].find(
        (r) => r.querySelector('.student-name')?.textContent === '하윤',
      );
      row?.click();
      return document.querySelector('.record-student')?.textContent === '하윤';
    });
    await view.waitFor(
      'the behaviour editor',
      (selector) => {
        const section = document.querySelector(selector);
        if (section && !section.classList.contains('open')) section.querySelector('.section-row')?.click();
        return section?.querySelector('textarea') !== null && section?.querySelector('textarea') !== undefined;
      },
      behavior,
    );

    for (const [name, text] of Object.entries(texts)) {
      for (const scrolled of [false, true]) {
        await check(
          `${name} text${scrolled ? ', scrolled' : ''}: every mark lies on the field's own text`,
          async () => {
            const marked = await view.evaluate(
              async ({ selector, text, scrolled }) => {
                const section = document.querySelector(selector);
                const field = section.querySelector('textarea');
                document.activeElement?.blur?.();
                if (field.value !== text) {
                  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
                  set.call(field, text);
                  field.dispatchEvent(new Event('input', { bubbles: true }));
                  field.blur();
                }
                field.scrollIntoView({ block: 'center' });
                field.scrollTop = scrolled ? Math.floor((field.scrollHeight - field.clientHeight) / 2) + 7 : 0;
                field.dispatchEvent(new Event('scroll'));
                await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
                return section.querySelectorAll('.editor-backdrop mark').length;
              },
              { selector: behavior, text, scrolled },
            );
            assert.ok(marked >= 2, `${marked} marks`);
            // The text left the field: once it is saved and the fonts are in, the panel (its
            // version dots, its lint lines) no longer moves the editor.
            await waitFor(
              'the text saved',
              async () => (await core.call('draft_get', { key }))?.current === text,
              30000,
            );
            await view.evaluate(() => document.fonts.ready.then(() => true));
            let where = null;
            for (let attempt = 0; attempt < 3; attempt++) {
              where = await view.evaluate(geometry);
              await view.evaluate(inkOnly, 'field');
              await view.snapshot('field', shots ? join(shots, `window-marks-${name}-${scrolled}-field.png`) : '');
              await view.evaluate(inkOnly, 'layer');
              await view.snapshot('layer', shots ? join(shots, `window-marks-${name}-${scrolled}-layer.png`) : '');
              await view.evaluate(inkAsPage);
              if (JSON.stringify(await view.evaluate(geometry)) === JSON.stringify(where)) break;
              where = null;
            }
            assert.ok(where, 'the editor kept moving');
            assert.equal(where.layerTop, where.fieldTop, 'the mark layer scrolls with the field');
            if (scrolled) assert.ok(where.fieldTop > 0, 'the field scrolled');
            await view.snapshot('marked', shots ? join(shots, `window-marks-${name}-${scrolled}.png`) : '');
            const whole = await view.diff('field', 'layer', where.area);
            const off = [];
            for (const mark of where.marks) {
              const pixels = await view.diff('field', 'layer', mark);
              if (pixels > 0) off.push(`「${mark.text}」 ${pixels} px`);
            }
            assert.ok(where.marks.length > 0, 'no mark lies in the visible field');
            assert.deepEqual(off, [], `marks off their words (${whole} px differ over the field)`);
            assert.equal(whole, 0, `the two layers' texts differ in ${whole} px`);
          },
        );
      }
    }
    await check('the page showed no error in the desktop window', async () => {
      assert.deepEqual(await view.problems(), []);
    });
  } finally {
    await view.close();
  }
});

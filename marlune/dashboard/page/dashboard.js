// The line's dashboard: today's yield per station and model, the yield of the last 30 days,
// the channels that fail most, the latest runs (live, from /api/events) and one run's detail;
// and the quality view: each channel's capability, the drift alarms with their control charts,
// and the stations' yield, bias and gauge figures.
// Every value from the database goes into the page as text (textContent), never as markup.
'use strict';

const TEXTS = {
  en: {
    title: 'Marlune production line', today: 'Today', from: 'from', trend: 'Yield, last 30 days',
    failures: 'Channels that fail most, last 30 days', runs: 'Latest runs', more: 'Older runs',
    station: 'Station', model: 'Model', tests: 'Tests', passes: 'Passes', yield: 'Yield',
    firstPass: 'First-pass yield', time: 'Time', sid: 'SID', verdict: 'Verdict', none: 'No tests yet',
    live: 'live', reconnecting: 'reconnecting', back: 'Back to the line', channelSet: 'Channel set',
    board: 'Board label', level: 'Level', noise: 'Noise', limits: 'Limits', failingChannels: 'Failing channels',
    noFailures: 'No failing channel', steps: 'Steps: levels against their limits', unfinished: 'not finished',
    unavailable: 'The results database does not answer; the page tries again by itself.',
    noRun: 'No such run.', device: 'Device', started: 'Started', ended: 'Ended', testedBy: 'Tested by',
    line: 'Line', quality: 'Quality', capability: 'Capability per channel, last 30 days', worst: 'Worst channels',
    channel: 'Channel', runsCount: 'Runs', mean: 'Mean', deviation: 'SD', cpk: 'Cpk', window: 'Window',
    drift: 'Drift alarms', rule: 'Rule', step: 'Step', began: 'Began', run: 'Run', chart: 'Control chart',
    figure: 'Figure', state: 'State', open: 'open', closed: 'closed', acknowledged: 'Acknowledged', model: 'Model',
    chooseAlarm: 'Choose an alarm to see its chart.', noAlarms: 'No alarm', stationsView: 'Stations',
    centre: 'centre', why: 'How it ended', lastTest: 'Last test', bias: 'Largest bias', grr: '%GRR', acceptance: 'Acceptance', ndc: 'ndc', notDefined: 'not defined', noGauge: 'No gauge study: no golden frame tested on two stations',
    atStations: 'at', moreStations: '%1 more', twoWindows: 'held to %1 windows in this range (the limits changed)',
  },
  zh: {
    title: 'Marlune 生产线', today: '今天', from: '起始', trend: '良率，最近 30 天',
    failures: '最常失败的通道，最近 30 天', runs: '最新测试', more: '更早的测试',
    station: '工位', model: '型号', tests: '测试数', passes: '通过数', yield: '良率',
    firstPass: '直通率', time: '时间', sid: 'SID', verdict: '结果', none: '尚无测试',
    live: '实时', reconnecting: '正在重新连接', back: '返回生产线', channelSet: '通道组',
    board: '板号标签', level: '电平', noise: '噪声', limits: '限值', failingChannels: '失败的通道',
    noFailures: '没有失败的通道', steps: '各步骤：电平与限值', unfinished: '未完成',
    unavailable: '结果数据库没有响应；页面会自动重试。',
    noRun: '没有这个测试。', device: '设备', started: '开始', ended: '结束', testedBy: '测试人',
    line: '生产线', quality: '质量', capability: '各通道能力指数，最近 30 天', worst: '最差的通道',
    channel: '通道', runsCount: '测试数', mean: '均值', deviation: '标准差', cpk: 'Cpk', window: '窗口',
    drift: '漂移报警', rule: '规则', step: '步骤', began: '开始于', run: '测试', chart: '控制图',
    figure: '指标', state: '状态', open: '未关闭', closed: '已关闭', acknowledged: '已确认', model: '型号',
    chooseAlarm: '选择一个报警以查看控制图。', noAlarms: '没有报警', stationsView: '工位',
    centre: '中心线', why: '结束方式', lastTest: '最近测试', bias: '最大偏差', grr: '%GRR', acceptance: '判定', ndc: 'ndc', notDefined: '未定义', noGauge: '没有量具研究：没有在两个工位测试的标准样品',
    atStations: '工位', moreStations: '另 %1 个', twoWindows: '此期间有 %1 个窗口（限值有变更）',
  },
};
const LANG = (navigator.languages || [navigator.language || 'en']).some(l => String(l).toLowerCase().startsWith('zh')) ? 'zh' : 'en';
const T = TEXTS[LANG];
const SVGNS = 'http://www.w3.org/2000/svg';

// An element with attributes and children; strings become text nodes.
function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  for (const child of children) node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  return node;
}
function svgEl(tag, attributes = {}, text) {
  const node = document.createElementNS(SVGNS, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text !== undefined) node.textContent = String(text);
  return node;
}
function percent(value) { return value === null || value === undefined ? '–' : (100 * value).toFixed(1) + '%'; }
function localTime(iso) { const d = new Date(iso); return isNaN(d) ? iso : d.toLocaleString(LANG === 'zh' ? 'zh-CN' : undefined); }
function isoDay(date) { return date.toISOString().slice(0, 10); }
// Days are the line's own (its time zone and the hour its day starts), as the server tells them.
let lineToday = isoDay(new Date());
function daysAgo(n) { const d = new Date(lineToday + 'T00:00:00Z'); d.setUTCDate(d.getUTCDate() - n); return isoDay(d); }
async function refreshLine() {
  const line = await api('line');
  lineToday = line.today;
  document.getElementById('today-title').textContent = `${T.today} (${line.timeZone}, ${T.from} ${line.dayStart})`;
}

class Unavailable extends Error {}
async function api(path) {
  let response;
  try {
    // Marked as the page's own: its figures, runs and run detail are answered first.
    response = await fetch('api/' + path, { credentials: 'same-origin', cache: 'no-store', headers: { 'X-Marlune-Page': '1' } });
  } catch (e) {
    throw new Unavailable(String(e));
  }
  if (response.status === 503) throw new Unavailable('503');
  const body = await response.json().catch(() => ({}));
  if (!response.ok) { const e = new Error(body.error || String(response.status)); e.status = response.status; throw e; }
  return body;
}

const banner = document.getElementById('banner');
function showUnavailable(on) { banner.hidden = !on; banner.textContent = on ? T.unavailable : ''; }

// Tables --------------------------------------------------------------------------------------

function fillTable(table, headings, rows, numeric = []) {
  table.replaceChildren(el('thead', {}, el('tr', {}, ...headings.map(h => el('th', {}, h)))));
  const body = el('tbody');
  for (const cells of rows)
    body.append(el('tr', {}, ...cells.map((c, i) => c instanceof Node ? el('td', {}, c)
      : el('td', numeric.includes(i) ? { class: 'number' } : { title: String(c) }, c))));
  if (rows.length === 0) body.append(el('tr', {}, el('td', { colspan: headings.length, class: 'muted' }, T.none)));
  table.append(body);
}

function yieldRows(rows) {
  return rows.map(r => [r.group, r.tests, r.passes, percent(r.yield), percent(r.firstPassYield)]);
}

function verdictCell(run) {
  const verdict = run.verdict || T.unfinished;
  return el('span', { class: run.verdict || 'muted' }, verdict);
}

function runRow(run) {
  const link = el('a', { href: '#run=' + encodeURIComponent(run.runId) }, localTime(run.endedAt));
  // How it ended, and for an NG why: the first line of its NG log.
  const why = run.verdict === 'NG' && run.firstNgLine ? run.firstNgLine : (run.verdict ? '' : run.ending);
  const row = el('tr', { 'data-run-id': run.runId },
    el('td', {}, link), el('td', { title: run.station }, run.station), el('td', { title: run.model }, run.model),
    el('td', { title: run.sid }, run.sid), el('td', {}, verdictCell(run)), el('td', { title: why, class: 'why' }, why));
  return row;
}

// Charts --------------------------------------------------------------------------------------

function trendChart(rows) {
  const width = 800, height = 300, left = 52, right = 16, top = 34, bottom = 30;
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const days = [];
  for (let n = 29; n >= 0; --n) days.push(daysAgo(n));
  const byDay = new Map(rows.map(r => [r.group, r]));
  const x = i => left + i * (width - left - right) / (days.length - 1);
  const y = v => top + (1 - v) * (height - top - bottom);
  for (const v of [0, 0.5, 0.9, 1]) {
    svg.append(svgEl('line', { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: '#e5e5ea' }));
    svg.append(svgEl('text', { x: left - 6, y: y(v) + 4, 'text-anchor': 'end' }, Math.round(v * 100) + '%'));
  }
  // The yield wide and under, the first-pass yield narrow and dashed over it: where they are
  // equal both stay visible.
  for (const [key, colour, wide, dash, r] of [['yield', '#2a5bd7', 5, '', 5], ['firstPassYield', '#1a7f37', 2, '6 3', 3]]) {
    const points = days.map((d, i) => byDay.has(d) && byDay.get(d)[key] !== null ? `${x(i)},${y(byDay.get(d)[key])}` : null).filter(Boolean);
    if (points.length) svg.append(svgEl('polyline', { points: points.join(' '), fill: 'none', stroke: colour, 'stroke-width': wide, 'stroke-dasharray': dash, class: 'series-' + key }));
    days.forEach((d, i) => { if (byDay.has(d) && byDay.get(d)[key] !== null) svg.append(svgEl('circle', { cx: x(i), cy: y(byDay.get(d)[key]), r, fill: colour })); });
  }
  for (const i of [0, 10, 20, 29])
    svg.append(svgEl('text', { x: x(i), y: height - 8, 'text-anchor': i === 0 ? 'start' : i === 29 ? 'end' : 'middle' }, days[i].slice(5)));
  // The legend's colours come from the style sheet: its rule for chart texts outranks an attribute.
  svg.append(svgEl('text', { x: left, y: 16, class: 'series-yield' }, '\u25CF ' + T.yield));
  svg.append(svgEl('text', { x: left + 160, y: 16, class: 'series-first-pass' }, '\u25CF ' + T.firstPass));
  return svg;
}

function failuresChart(rows) {
  if (rows.length === 0) return el('p', { class: 'muted' }, T.noFailures);
  const width = 1000, bar = 26, labelWidth = 300, height = rows.length * bar + 8;
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const most = Math.max(...rows.map(r => r.failures));
  rows.forEach((r, i) => {
    const y = 4 + i * bar;
    // A label longer than its column is cut with an ellipsis; the whole of it is the tooltip.
    const label = `${r.channelSet} ${r.boardLabel}`;
    const shown = svgEl('text', { x: 0, y: y + 15 }, label.length > 30 ? label.slice(0, 29) + '\u2026' : label);
    shown.append(svgEl('title', {}, label));
    svg.append(shown);
    const w = Math.max(2, (width - labelWidth - 360) * r.failures / most);
    svg.append(svgEl('rect', { x: labelWidth, y: y + 3, width: w, height: bar - 6, fill: '#d00000' }));
    // Where it failed: the stations with the most failures of it, the rest counted.
    const stations = (r.stations || []).slice(0, 3).map(s => `${s.station} (${s.failures})`);
    if ((r.stations || []).length > 3) stations.push(T.moreStations.replace('%1', r.stations.length - 3));
    const count = svgEl('text', { x: labelWidth + w + 6, y: y + 15, class: 'failure-count' }, r.failures);
    count.append(svgEl('tspan', { class: 'muted failure-stations' }, '  ' + T.atStations + ' ' + stations.join(', ')));
    svg.append(count);
  });
  return svg;
}

// One step: the window of each channel as a green band, the levels as a line, failing channels red.
function stepChart(step) {
  const levels = step.levels || [], n = levels.length;
  const width = 900, height = 220, left = 40, right = 8, top = 8, bottom = 20;
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const x = i => left + (i + 0.5) * (width - left - right) / Math.max(1, n);
  const y = v => top + (1 - Math.min(v, 1024) / 1024) * (height - top - bottom);
  const step_w = (width - left - right) / Math.max(1, n);
  for (let i = 0; i < n;) {
    let end = i + 1;
    while (end < n && step.minimum[end] === step.minimum[i] && step.maximum[end] === step.maximum[i]) ++end;
    if (step.minimum[i] !== null && step.maximum[i] !== null)
      svg.append(svgEl('rect', { x: left + i * step_w, y: y(step.maximum[i]), width: (end - i) * step_w, height: y(step.minimum[i]) - y(step.maximum[i]), fill: '#c8ebc8' }));
    i = end;
  }
  for (const v of [0, 256, 512, 768, 1024]) svg.append(svgEl('text', { x: left - 4, y: y(v) + 4, 'text-anchor': 'end' }, v));
  svg.append(svgEl('rect', { x: left, y: top, width: width - left - right, height: height - top - bottom, fill: 'none', stroke: '#1d1d1f' }));
  svg.append(svgEl('polyline', { points: levels.map((v, i) => `${x(i)},${y(v)}`).join(' '), fill: 'none', stroke: '#2a5bd7', 'stroke-width': 1.5 }));
  for (const f of step.failing || []) {
    const i = f.channel - (step.firstChannel || 0);
    svg.append(svgEl('circle', { cx: x(i), cy: y(f.level), r: 4, fill: '#d00000' }));
  }
  return svg;
}

// The overview -------------------------------------------------------------------------------

const overview = document.getElementById('overview');
const detail = document.getElementById('detail');
let nextRuns = null;
let refreshTimer = null;
let refreshRuns = false;
let driftTimer = null;

// The figures, and unless the live stream keeps it, the list of runs.
async function loadOverview(withRuns = true) {
  try {
    await refreshLine();
    const today = lineToday;
    const [stations, models, trend, failures, runs, known] = await Promise.all([
      api('yield?by=station&since=' + today), api('yield?by=model&since=' + today),
      api('yield?by=day&since=' + daysAgo(29)), api('failures?top=10&since=' + daysAgo(29)),
      withRuns ? api('runs?limit=25') : null, api('stations')]);
    const headings = name => [name, T.tests, T.passes, T.yield, T.firstPass];
    // Every station: one that has not tested today is still there, with when it last tested.
    const tested = new Set(stations.rows.map(r => r.group));
    const idle = known.stations.filter(s => !tested.has(s.station)).map(s =>
      [el('span', { class: 'muted idle' }, `${s.station} · ${T.lastTest} ${s.lastTestAt ? localTime(s.lastTestAt) : '–'}`), 0, 0, '–', '–']);
    fillTable(document.getElementById('stations'), headings(T.station), [...yieldRows(stations.rows), ...idle], [1, 2, 3, 4]);
    fillTable(document.getElementById('models'), headings(T.model), yieldRows(models.rows), [1, 2, 3, 4]);
    document.getElementById('trend').replaceChildren(trendChart(trend.rows));
    document.getElementById('failures').replaceChildren(failuresChart(failures.rows));
    if (runs) {
      const table = document.getElementById('runs');
      fillTable(table, [T.time, T.station, T.model, T.sid, T.verdict, T.why], []);
      const body = table.tBodies[0];
      if (runs.runs.length) body.replaceChildren(...runs.runs.map(runRow));
      nextRuns = runs.next;
      document.getElementById('more').hidden = !nextRuns;
    }
    showUnavailable(false);
  } catch (e) {
    if (!(e instanceof Unavailable)) throw e;
    showUnavailable(true);
    scheduleRefresh(3000, withRuns);
  }
}

// A refresh asked for while another waits takes its place, keeping the list's reload if either asked.
function scheduleRefresh(delay, withRuns = true) {
  clearTimeout(refreshTimer);
  refreshRuns = refreshRuns || withRuns;
  refreshTimer = setTimeout(() => {
    const runs = refreshRuns;
    refreshRuns = false;
    if (!overview.hidden) loadOverview(runs);
  }, delay);
}

async function loadOlderRuns() {
  if (!nextRuns) return;
  const page = await api('runs?limit=25&before=' + encodeURIComponent(nextRuns));
  const body = document.getElementById('runs').tBodies[0];
  for (const run of page.runs) body.append(runRow(run));
  nextRuns = page.next;
  document.getElementById('more').hidden = !nextRuns;
}

// A run's detail -----------------------------------------------------------------------------

async function loadRun(runId) {
  detail.replaceChildren(el('p', {}, el('a', { href: '#' }, T.back)));
  let run;
  try {
    run = await api('runs/' + encodeURIComponent(runId));
  } catch (e) {
    if (e instanceof Unavailable) { showUnavailable(true); return; }
    detail.append(el('p', {}, T.noRun));
    return;
  }
  showUnavailable(false);
  const s = run.summary;
  // The operator's id when the line names its operators, with the account Marlune ran under.
  const who = run.operatorId ? (run.account ? `${run.operatorId} (${run.account})` : run.operatorId) : (run.account || '');
  const head = el('section', { class: 'wide' },
    el('h2', {}, `${s.station} · ${s.model} · ${s.sid} `, verdictCell(s)),
    el('p', { class: 'muted', id: 'run-facts' }, `${T.device}: ${s.deviceName} · ${T.started}: ${localTime(s.startedAt)} · ${T.ended}: ${localTime(s.endedAt)}`
      + (who ? ` · ${T.testedBy}: ${who}` : '')));
  const failing = [];
  for (const step of run.steps)
    for (const f of step.failing)
      failing.push([step.title, f.label,
                    el('span', { class: f.levelFailed ? 'NG' : '' }, f.level),
                    el('span', { class: f.noiseMaximum !== null && f.noise > f.noiseMaximum ? 'NG' : '' }, f.noise),
                    (f.minimum === null ? '–' : `${f.minimum} – ${f.maximum}`) + (f.noiseMaximum === null ? '' : ` · ${T.noise} ≤ ${f.noiseMaximum}`)]);
  const failTable = el('table', { id: 'failing' });
  fillTable(failTable, [T.channelSet, T.board, T.level, T.noise, T.limits], failing);
  const failSection = el('section', { class: 'wide' }, el('h2', {}, T.failingChannels), failing.length ? failTable : el('p', { class: 'muted' }, T.noFailures));
  const charts = el('div', { class: 'steps' });
  for (const step of run.steps) {
    const title = el('h3', {}, step.title + ' ', el('span', { class: step.result || 'muted' }, step.result || ''));
    charts.append(el('div', { class: 'step chart' }, title, stepChart(step)));
  }
  const steps = el('section', { class: 'wide' }, el('h2', {}, T.steps), charts);
  detail.append(head, failSection, steps);
}

// The quality view ----------------------------------------------------------------------------

const quality = document.getElementById('quality');
const BAND_COLOURS = { red: '#d00000', amber: '#f5a623', green: '#1a7f37' };

// Each step of the model as a strip of its channels, coloured by Cpk; a click on a
// channel shows its distribution against its window.
// How many windows each channel of a step was held to over the range: more than one when the
// limits changed, and the channel then has a row for each.
function windowsPerChannel(rows) {
  const windows = new Map();
  for (const r of rows) {
    const key = `${r.step}\u0000${r.boardLabel}`;
    windows.set(key, (windows.get(key) || 0) + 1);
  }
  return c => windows.get(`${c.step}\u0000${c.boardLabel}`) || 1;
}

function windowNote(c, windows) {
  return windows(c) > 1 ? ' \u00B7 ' + T.twoWindows.replace('%1', windows(c)) : '';
}

function capabilityStrips(rows) {
  const windows = windowsPerChannel(rows);
  const sets = new Map();
  for (const r of rows) {
    const key = `${r.step} ${r.minimum}-${r.maximum}`;
    if (!sets.has(key)) sets.set(key, []);
    sets.get(key).push(r);
  }
  const width = 900, strip = 22, labelWidth = 220;
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${Math.max(1, sets.size) * strip + 4}`, role: 'img' });
  [...sets.entries()].sort().forEach(([key, channels], row) => {
    const y = 2 + row * strip;
    svg.append(svgEl('text', { x: 0, y: y + 15 }, key));
    const most = Math.max(...channels.map(c => c.channel)) + 1;
    const w = (width - labelWidth) / most;
    for (const c of channels) {
      const cell = svgEl('rect', { x: labelWidth + c.channel * w, y: y + 2, width: Math.max(1, w - 0.5), height: strip - 6,
                                   fill: BAND_COLOURS[c.band] || '#999', class: 'channel', 'data-band': c.band });
      cell.append(svgEl('title', {}, `${c.step} ${c.boardLabel} Cpk ${c.cpk === null ? 'n/a' : c.cpk.toFixed(2)}${windowNote(c, windows)}`));
      if (windows(c) > 1) cell.setAttribute('stroke', '#000');
      cell.addEventListener('click', () => showChannel(c, windows));
      svg.append(cell);
    }
  });
  return svg;
}

// The window as a band, and the channel's levels as the normal curve of their mean and deviation.
function showChannel(c, windows) {
  const width = 420, height = 180, left = 10, right = 10, top = 24, bottom = 24;
  const low = Math.min(c.minimum, c.mean - 4 * c.deviation), high = Math.max(c.maximum, c.mean + 4 * c.deviation);
  const x = v => left + (v - low) / Math.max(1e-9, high - low) * (width - left - right);
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img', id: 'channel-distribution' });
  svg.append(svgEl('rect', { x: x(c.minimum), y: top, width: x(c.maximum) - x(c.minimum), height: height - top - bottom, fill: '#c8ebc8' }));
  const points = [];
  for (let i = 0; i <= 100; ++i) {
    const v = low + (high - low) * i / 100;
    const density = c.deviation > 0 ? Math.exp(-0.5 * ((v - c.mean) / c.deviation) ** 2) : (Math.abs(v - c.mean) < (high - low) / 100 ? 1 : 0);
    points.push(`${x(v)},${height - bottom - density * (height - top - bottom)}`);
  }
  svg.append(svgEl('polyline', { points: points.join(' '), fill: 'none', stroke: '#2a5bd7', 'stroke-width': 2 }));
  svg.append(svgEl('text', { x: left, y: 16 }, `${c.step} ${c.boardLabel}: ${T.mean} ${c.mean.toFixed(1)}, ${T.deviation} ${c.deviation.toFixed(2)}, ${T.cpk} ${c.cpk === null ? 'n/a' : c.cpk.toFixed(2)}`));
  svg.append(svgEl('text', { x: x(c.minimum), y: height - 6, 'text-anchor': 'middle' }, c.minimum));
  svg.append(svgEl('text', { x: x(c.maximum), y: height - 6, 'text-anchor': 'middle' }, c.maximum));
  const note = windowNote(c, windows);
  document.getElementById('capability-channel').replaceChildren(svg, ...(note ? [el('p', { class: 'two-windows' }, note.slice(3))] : []));
}

// A station's control chart on a time axis: the latest runs point by point (each opens its run;
// the runs that opened an alarm in red), the history before them as the lowest-to-highest span
// of each stretch of runs, the centre line and the 3-sigma limits written with their values.
function driftChart(chart) {
  const width = 640, height = 260, left = 56, right = 96, top = 22, bottom = 26;
  const time = iso => Date.parse(iso);
  // No spread of an array into Math.min: a long chart would pass the engine's argument limit.
  let low = chart.lower, high = chart.upper;
  for (const p of chart.points) { low = Math.min(low, p.level); high = Math.max(high, p.level); }
  for (const b of chart.history) { low = Math.min(low, b.low); high = Math.max(high, b.high); }
  const first = chart.history.length ? time(chart.history[0].from) : (chart.points.length ? time(chart.points[0].at) : 0);
  const last = chart.points.length ? time(chart.points[chart.points.length - 1].at)
                                   : (chart.history.length ? time(chart.history[chart.history.length - 1].until) : first);
  const x = t => left + (t - first) / Math.max(1, last - first) * (width - left - right);
  const y = v => top + (high - v) / Math.max(1e-9, high - low) * (height - top - bottom);
  const svg = svgEl('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img', id: 'control-chart' });
  svg.append(svgEl('text', { x: left, y: 14 }, `${chart.station} · ${chart.model} · ${chart.step} · ${chart.figure} · ${chart.runs} ${T.runsCount}`));
  for (const [v, name, dash] of [[chart.upper, '+3σ', '6 4'], [chart.centre, T.centre, ''], [chart.lower, '−3σ', '6 4']]) {
    svg.append(svgEl('line', { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: '#6e6e73', 'stroke-dasharray': dash }));
    svg.append(svgEl('text', { x: width - right + 4, y: y(v) + 4, class: 'limit' }, `${name} ${v.toFixed(1)}`));
  }
  // The time axis: the first and last time, and the middle.
  for (const t of [first, (first + last) / 2, last]) {
    svg.append(svgEl('text', { x: x(t), y: height - 8, 'text-anchor': 'middle', class: 'axis' }, localTime(new Date(t).toISOString())));
  }
  for (const b of chart.history) {
    const span = svgEl('rect', { x: x(time(b.from)), y: y(b.high), width: Math.max(1, x(time(b.until)) - x(time(b.from))),
                                 height: Math.max(1, y(b.low) - y(b.high)), fill: b.broken ? '#f4a3a3' : '#a9bfe8', class: 'span' });
    span.append(svgEl('title', {}, `${localTime(b.from)} – ${localTime(b.until)}: ${b.runs} ${T.runsCount}, ${b.low.toFixed(1)} – ${b.high.toFixed(1)}`));
    svg.append(span);
  }
  svg.append(svgEl('polyline', { points: chart.points.map(p => `${x(time(p.at))},${y(p.level)}`).join(' '), fill: 'none', stroke: '#2a5bd7' }));
  for (const p of chart.points) {
    const mark = svgEl('a', { href: '#run=' + encodeURIComponent(p.runId) });
    const dot = svgEl('circle', { cx: x(time(p.at)), cy: y(p.level), r: p.broken ? 3.5 : 2, fill: p.broken ? '#d00000' : '#2a5bd7',
                                  class: p.broken ? 'broken' : 'point' });
    dot.append(svgEl('title', {}, `${localTime(p.at)}: ${p.level.toFixed(2)}`));
    mark.append(dot);
    svg.append(mark);
  }
  return svg;
}

async function loadChart(a) {
  const target = document.getElementById('drift-chart');
  try {
    const chart = await api(`drift/chart?station=${encodeURIComponent(a.station)}&model=${encodeURIComponent(a.model)}` +
                            `&step=${encodeURIComponent(a.step)}&figure=${a.figure}`);
    target.replaceChildren(driftChart(chart));
  } catch (e) {
    if (e instanceof Unavailable) { showUnavailable(true); return; }
    // A chart that cannot be drawn says why (its baseline still filling, no spread, ...).
    target.replaceChildren(el('p', { class: 'muted', id: 'chart-missing' }, `${a.station} · ${a.step}: ${e.message}`));
  }
}

async function loadCapability() {
  const select = document.getElementById('capability-model');
  const model = select.value;
  const answer = await api('capability?worst=10000&since=' + daysAgo(29) + (model ? '&model=' + encodeURIComponent(model) : ''));
  const windows = windowsPerChannel(answer.channels);
  document.getElementById('capability-strips').replaceChildren(capabilityStrips(answer.channels));
  fillTable(document.getElementById('capability-worst'), [T.step, T.board, T.runsCount, T.mean, T.deviation, T.cpk, T.window],
            answer.channels.slice(0, 10).map(c => [c.step, c.boardLabel, c.runs, c.mean.toFixed(1), c.deviation.toFixed(2),
              el('span', { class: 'band-' + c.band }, c.cpk === null ? 'n/a' : c.cpk.toFixed(2)),
              el('span', { class: windows(c) > 1 ? 'two-windows' : '' }, `${c.minimum} – ${c.maximum}${windowNote(c, windows)}`)]), [2, 3, 4, 5]);
}

async function loadDrift() {
  const answer = await api('drift');
  // The open ones first, then by station, model and step, newest first within each.
  const alarms = [...answer.alarms].sort((a, b) => (b.open - a.open) || a.station.localeCompare(b.station) ||
    a.model.localeCompare(b.model) || a.step.localeCompare(b.step) || (a.at < b.at ? 1 : -1));
  const rows = alarms.map(a => {
    const link = el('a', { href: '#quality', class: 'alarm' }, a.step);
    link.addEventListener('click', event => { event.preventDefault(); loadChart(a); });
    const ack = a.acknowledged ? `${a.acknowledged.by}, ${localTime(a.acknowledged.at)}: ${a.acknowledged.note}` : '–';
    return [a.station, a.model, link, a.figure, a.rule, localTime(a.at), localTime(a.beganAt),
            el('span', { class: a.open ? 'NG' : '' }, a.open ? T.open : T.closed), ack];
  });
  fillTable(document.getElementById('drift-alarms'), [T.station, T.model, T.step, T.figure, T.rule, T.run, T.began, T.state, T.acknowledged], rows);
  if (!rows.length) document.getElementById('drift-alarms').tBodies[0].rows[0].cells[0].textContent = T.noAlarms;
}

async function loadStations() {
  const [stations, gauge] = await Promise.all([api('yield?by=station&since=' + daysAgo(29)), api('qualify')]);
  const biases = new Map();
  for (const step of gauge.steps)
    for (const b of step.biases)
      if (!biases.has(b.station) || Math.abs(b.biasPercent) > Math.abs(biases.get(b.station).biasPercent)) biases.set(b.station, b);
  fillTable(document.getElementById('station-figures'), [T.station, T.tests, T.yield, T.firstPass, T.bias],
            stations.rows.map(r => {
              const b = biases.get(r.group);
              return [r.group, r.tests, percent(r.yield), percent(r.firstPassYield),
                      b ? el('span', { class: b.standsOut ? 'NG' : '' }, b.biasPercent.toFixed(1) + '%') : '–'];
            }), [1, 2, 3, 4]);
  fillTable(document.getElementById('gauge-figures'), [T.step, T.grr, T.acceptance, T.ndc],
            gauge.steps.map(g => [g.step, g.windows.map(w => `${w.grrPercent.toFixed(1)}% ${w.window} ${w.width}`).join(', '),
                                  el('span', { class: 'grr-' + g.acceptance }, g.acceptance),
                                  g.ndc === null ? T.notDefined : g.ndc]),
            [1, 3]);
  if (!gauge.steps.length) document.getElementById('gauge-figures').tBodies[0].rows[0].cells[0].textContent = T.noGauge;
}

async function loadQuality() {
  try {
    await refreshLine();
    const models = await api('yield?by=model&since=' + daysAgo(29));
    const select = document.getElementById('capability-model');
    const chosen = select.value;
    select.replaceChildren(...models.rows.map(r => el('option', { value: r.group }, r.group)));
    if (chosen) select.value = chosen;
    await Promise.all([loadCapability(), loadDrift(), loadStations()]);
    showUnavailable(false);
  } catch (e) {
    if (!(e instanceof Unavailable)) throw e;
    showUnavailable(true);
  }
}

// Routing and the live stream -----------------------------------------------------------------

function route() {
  const match = /^#run=(.+)$/.exec(location.hash);
  const inQuality = location.hash === '#quality';
  overview.hidden = !!match || inQuality;
  detail.hidden = !match;
  quality.hidden = !inQuality;
  if (match) loadRun(decodeURIComponent(match[1]));
  else if (inQuality) loadQuality();
  else loadOverview();
}

// The stream reconnects by itself after a dropped connection; after a refusal (the server at its
// limit of live pages, or away) the browser gives up, so the page tries again, waiting longer
// each time (2 s doubling up to a minute, a little at random so pages do not come back together).
let liveRetry = 2000;
function connectLive() {
  const live = document.getElementById('live');
  const events = new EventSource('api/events');
  events.onopen = () => { live.className = 'live on'; live.textContent = T.live; liveRetry = 2000; };
  events.onerror = () => {
    live.className = 'live off';
    live.textContent = T.reconnecting;
    if (events.readyState === EventSource.CLOSED) {
      setTimeout(connectLive, liveRetry * (0.8 + 0.4 * Math.random()));
      liveRetry = Math.min(liveRetry * 2, 60000);
    }
  };
  events.addEventListener('run', message => {
    const run = JSON.parse(message.data);
    const body = document.getElementById('runs').tBodies[0];
    if (body && !body.querySelector(`tr[data-run-id="${CSS.escape(run.runId)}"]`)) {
      if (body.querySelector('td.muted')) body.replaceChildren();
      const row = runRow(run);
      row.classList.add('fresh');
      body.prepend(row);
      while (body.rows.length > 200) body.deleteRow(-1);
    }
    scheduleRefresh(500, false); // the yields and failures follow; the list keeps its new row
    // A new alarm comes as its own event; the states of the others are asked again at most
    // once a minute, not after every run of a busy line.
    if (!quality.hidden && !driftTimer) driftTimer = setTimeout(() => { driftTimer = null; if (!quality.hidden) loadDrift().catch(() => {}); }, 60000);
  });
  events.addEventListener('drift', () => { if (!quality.hidden) loadDrift().catch(() => {}); });
  events.addEventListener('status', message => {
    const answers = JSON.parse(message.data).database;
    if (answers && !banner.hidden) route(); // back: show what it holds now
    showUnavailable(!answers);
  });
}

function tick() { document.getElementById('clock').textContent = new Date().toLocaleString(LANG === 'zh' ? 'zh-CN' : undefined); }

document.documentElement.lang = LANG === 'zh' ? 'zh-CN' : 'en';
document.title = T.title;
document.getElementById('title').textContent = T.title;
document.getElementById('today-title').textContent = T.today;
document.getElementById('trend-title').textContent = T.trend;
document.getElementById('failures-title').textContent = T.failures;
document.getElementById('runs-title').textContent = T.runs;
document.getElementById('more').textContent = T.more;
document.getElementById('nav-line').textContent = T.line;
document.getElementById('nav-quality').textContent = T.quality;
document.getElementById('capability-title').textContent = T.capability;
document.getElementById('model-label').textContent = T.model;
document.getElementById('drift-title').textContent = T.drift;
document.getElementById('chart-title').textContent = T.chart;
document.getElementById('drift-chart').textContent = T.chooseAlarm;
document.getElementById('stations-title').textContent = T.stationsView;
document.getElementById('capability-model').addEventListener('change', () => loadCapability().catch(() => showUnavailable(true)));
document.getElementById('more').addEventListener('click', loadOlderRuns);
window.addEventListener('hashchange', route);
tick();
setInterval(tick, 1000);
route();
connectLive();

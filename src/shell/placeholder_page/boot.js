// Stand-in page of a build without the web interface: keeps the window's token and shows that
// the bridge answers.
(function () {
  var match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem('mrd-window-token', match[1]);
    history.replaceState(null, '', location.pathname + location.search);
  }
  var token = sessionStorage.getItem('mrd-window-token') || '';
  var status = document.getElementById('status');
  fetch('/invoke/desktop_status', {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-window-token': token },
    body: '{}'
  }).then(function (response) {
    return response.json().then(function (value) {
      status.textContent = response.ok
        ? '미르담과 연결했어요.'
        : '연결은 됐지만 답이 이래요: ' + JSON.stringify(value);
    });
  }).catch(function () {
    status.textContent = '미르담과 연결하지 못했어요.';
  });
})();

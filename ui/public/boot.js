// Runs before the first paint. Hides the launch splash in the quick-memo window and when a test
// drives the browser (unless the address asks for it with "splash"), and takes it away by
// itself after an early script error, an unhandled rejection or a start that never ends.
(function () {
  var params = new URLSearchParams(location.search);
  var root = document.documentElement;
  if (params.get('window') === 'memo' || (navigator.webdriver && !params.has('splash'))) {
    root.classList.add('no-boot');
  }
  function leave() {
    var splash = document.getElementById('boot');
    if (!splash || splash.classList.contains('leave')) return;
    splash.classList.add('leave');
    setTimeout(function () {
      splash.remove();
    }, 400);
  }
  window.addEventListener('error', leave, { once: true });
  window.addEventListener('unhandledrejection', leave, { once: true });
  setTimeout(leave, 12000);
})();

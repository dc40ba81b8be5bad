// Answers what lies under a point of the page's viewport (CSS pixels), for
// the browser's long-press sheets. Runs in the browser's own script world.

function MyAppElementChainAtPoint(x, y) {
    var chain = [];
    var element = document.elementFromPoint(x, y);
    while (element) {
        if (element.nodeType === 1)
            chain.push(element);
        element = element.parentNode;
    }
    return chain;
}

function MyAppGetHTMLElementsAtPoint(x, y) {
    var tags = ",";
    var chain = MyAppElementChainAtPoint(x, y);
    for (var i = 0; i < chain.length; i++) {
        var name = chain[i].tagName.toUpperCase();
        if ((name === "A" && chain[i].href) || (name === "IMG" && chain[i].src))
            tags += name + ",";
    }
    return tags;
}

function MyAppGetHTMLHRefAtPoint(x, y) {
    var chain = MyAppElementChainAtPoint(x, y);
    for (var i = 0; i < chain.length; i++) {
        if (chain[i].tagName.toUpperCase() === "A" && chain[i].href)
            return String(chain[i].href);
    }
    return "";
}

function MyAppGetHTMLSrcAtPoint(x, y) {
    var chain = MyAppElementChainAtPoint(x, y);
    for (var i = 0; i < chain.length; i++) {
        if (chain[i].tagName.toUpperCase() === "IMG" && chain[i].src)
            return String(chain[i].src);
    }
    return "";
}
